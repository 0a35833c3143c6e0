#pragma once

#include <QDir>
#include <QProcess>
#include <QString>

// Speech made at test time: espeak-ng to WAV, then ffmpeg to a 64 kbit/s MP3.
namespace SpeechFixture {

inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(120'000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Returns the MP3's path, or an empty string when the tools failed.
inline QString makeMp3(const QString &dir, const QString &name, const QString &text)
{
    const QString wav = QDir(dir).filePath(name + QStringLiteral(".wav"));
    const QString mp3 = QDir(dir).filePath(name + QStringLiteral(".mp3"));
    if (!run(QStringLiteral("espeak-ng"), { QStringLiteral("-w"), wav, text }))
        return {};
    if (!run(QStringLiteral("ffmpeg"),
            { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                QStringLiteral("-i"), wav, QStringLiteral("-codec:a"), QStringLiteral("libmp3lame"),
                QStringLiteral("-b:a"), QStringLiteral("64k"), mp3 }))
        return {};
    return mp3;
}

inline QString longText()
{
    QString text;
    for (int i = 0; i < 6; ++i)
        text += QStringLiteral("The river runs past the old mill and the children watch the boats go by. ");
    return text;
}

} // namespace SpeechFixture

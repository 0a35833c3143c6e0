/*
 * Runs command-line tools to completion and draws repeatable word sequences for the speech tests.
 */
#include "speech_tools.h"

#include <QDebug>
#include <QProcess>

#include <random>

namespace TestSupport {

bool runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(300'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << "failed" << p.readAllStandardOutput();
        return false;
    }
    return true;
}

QString randomWords(const QStringList &vocabulary, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    // Both ends are included, hence the minus one; `vocabulary` must not be empty, or the range
    // would be 0 to -1.
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << vocabulary.at(pick(rng));
    return out.join(u' ');
}

} // namespace TestSupport

#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Writes small MDict files for tests and benchmarks: both number widths, stored or zlib blocks,
// an encrypted key-block index, record blocks cut wherever asked.
class MdictWriter {
public:
    struct Entry {
        QString key;
        QByteArray record; // bytes as stored (see encodeText for entry texts)
    };

    QString version = QStringLiteral("2.0");
    QString requiredVersion; // empty: same as version
    QString encoding = QStringLiteral("UTF-8"); // written to the header; "" leaves it out
    QString encrypted = QStringLiteral("0");
    bool encryptKeyIndex = false; // also sets the flag of value 2 when `encrypted` is "0"
    int keyMethod = 2; // 0 stored, 2 zlib (anything else is written as given)
    int recordMethod = 2;
    int keysPerBlock = 64;
    qint64 recordBlockSize = 1024;
    QList<qint64> recordBlockCuts; // record-space offsets where a new block starts (overrides the size)
    QMap<QString, QString> attributes; // extra header attributes (Title, StyleSheet, ...)
    bool utf16Header = true;
    bool mdd = false; // with no encoding, keys of an .mdd are UTF-16

    QList<Entry> entries; // written in this order

    void add(const QString &key, const QByteArray &record) { entries.append({ key, record }); }
    // Entry text as dictionaries store it: encoded, with a NUL at the end.
    QByteArray encodeText(const QString &text) const;

    QByteArray build() const;
    bool writeTo(const QString &path) const;

private:
    int width() const;
    bool utf16() const;
    QByteArray encodeKey(const QString &key) const;
};

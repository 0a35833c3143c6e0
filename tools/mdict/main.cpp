// mdict info FILE | keys FILE | lookup FILE WORD... | sample DIR
#include "quillmark/quillmark.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "support/mdict_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printLine(const QJsonObject &o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

int info(Quillmark &q)
{
    QJsonObject header;
    for (auto it = q.header().cbegin(); it != q.header().cend(); ++it)
        header.insert(it.key(), it.value());
    const auto &keys = q.keyList();
    printLine({ { u"file"_s, q.path() }, { u"header"_s, header }, { u"version"_s, q.version() },
        { u"encoding"_s, q.encoding() }, { u"encrypted"_s, q.encrypt() }, { u"entries"_s, q.numEntries() },
        { u"keys"_s, keys.size() }, { u"recordBlocks"_s, q.recordBlockCount() },
        { u"firstKey"_s, keys.size() ? keys.text(0).toString() : QString() },
        { u"lastKey"_s, keys.size() ? keys.text(keys.size() - 1).toString() : QString() } });
    return 0;
}

int lookup(Quillmark &q, const QStringList &words)
{
    for (const QString &word : words) {
        QJsonObject o { { u"word"_s, word } };
        if (q.isMdx()) {
            const auto found = MdictLookup::resolve(q, word);
            o.insert(u"found"_s, bool(found));
            if (found) {
                o.insert(u"headword"_s, found->headword);
                o.insert(u"text"_s, found->html);
            }
        } else {
            const auto where = q.locate(word);
            o.insert(u"found"_s, bool(where));
            if (where) {
                const QByteArray bytes = q.readOneMdd(*where);
                o.insert(u"size"_s, bytes.size());
                o.insert(u"base64"_s, QString::fromLatin1(bytes.toBase64()));
            }
        }
        printLine(o);
    }
    return 0;
}

// A few small files for the fuzzer's seed corpus.
int sample(const QString &dir)
{
    QDir().mkpath(dir);
    MdictWriter w;
    w.attributes.insert(u"StyleSheet"_s, u"1\n<b>\n</b>"_s);
    for (const char *k : { "alpha", "beta", "gamma", "delta" })
        w.add(QString::fromLatin1(k), w.encodeText(u"`1`entry "_s + QString::fromLatin1(k)));
    w.recordBlockSize = 16;
    w.keysPerBlock = 2;
    bool ok = w.writeTo(dir + u"/v2.mdx"_s);
    w.encryptKeyIndex = true;
    ok = ok && w.writeTo(dir + u"/encrypted.mdx"_s);
    w.encryptKeyIndex = false;
    w.version = u"1.2"_s;
    w.keyMethod = 0;
    ok = ok && w.writeTo(dir + u"/v1.mdx"_s);
    MdictWriter d;
    d.mdd = true;
    d.encoding.clear();
    d.recordMethod = 0;
    d.add(u"\\a.css"_s, "body{}");
    d.add(u"\\b.png"_s, "\x89PNG");
    ok = ok && d.writeTo(dir + u"/res.mdd"_s);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() < 2) {
        err << "usage: mdict info FILE | keys FILE | lookup FILE WORD... | sample DIR\n";
        return 2;
    }
    const QString command = args[0];
    if (command == u"sample")
        return sample(args[1]);
    try {
        Quillmark q(args[1]);
        q.initDict();
        if (command == u"info")
            return info(q);
        if (command == u"keys") {
            QTextStream out(stdout);
            for (qsizetype i = 0; i < q.keyList().size(); ++i)
                out << q.keyList().text(i) << '\n';
            return 0;
        }
        if (command == u"lookup")
            return lookup(q, args.mid(2));
        err << "unknown command " << command << '\n';
        return 2;
    } catch (const QuillmarkError &e) {
        printLine({ { u"file"_s, args[1] }, { u"error"_s, e.message() } });
        return 1;
    }
}

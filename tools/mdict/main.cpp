// mdict info FILE | keys FILE | lookup FILE WORD... | sample DIR
//       import ROOT [--supplement ID] FILE... | catalog ROOT | lookup --catalog ROOT ID WORD...
// The catalog commands run the app's own store and service on the mdict root ROOT.
#include "quillmark/quillmark.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/dict/mdict_service.h"
#include "shell/localization/app_translations.h"
#include "support/mdict_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Compact JSON has no line breaks of its own, so each call gives exactly one line and the output
// can be read line by line.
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
    // An empty key list is allowed: firstKey and lastKey are then empty strings, because text(0)
    // and text(size - 1) would be out of range.
    const auto &keys = q.keyList();
    printLine({ { u"file"_s, q.path() }, { u"header"_s, header }, { u"version"_s, q.version() },
        { u"encoding"_s, q.encoding() }, { u"encrypted"_s, q.encrypt() }, { u"entries"_s, q.numEntries() },
        { u"keys"_s, keys.size() }, { u"recordBlocks"_s, q.recordBlockCount() },
        { u"firstKey"_s, keys.size() ? keys.text(0).toString() : QString() },
        { u"lastKey"_s, keys.size() ? keys.text(keys.size() - 1).toString() : QString() } });
    return 0;
}

// The line `lookup` prints for one word of a dictionary (.mdx) lookup.
QJsonObject wordLine(const QString &word, const QString *headword, const QString *text)
{
    QJsonObject o { { u"word"_s, word }, { u"found"_s, headword != nullptr } };
    // `headword` alone decides whether the word was found, and `text` is dereferenced without a
    // test of its own, so callers pass both pointers or neither.
    if (headword) {
        o.insert(u"headword"_s, *headword);
        o.insert(u"text"_s, *text);
    }
    return o;
}

// A dictionary gives headword and text, a resource file gives size and bytes. A word that is not
// found is an answer with "found": false, not a failure, so the exit code stays 0.
int lookup(Quillmark &q, const QStringList &words)
{
    for (const QString &word : words) {
        QJsonObject o { { u"word"_s, word } };
        if (q.isMdx()) {
            const auto found = MdictLookup::resolve(q, word);
            // The pointers lead into `found`, which outlives the call; wordLine() copies the
            // strings into the object.
            o = wordLine(word, found ? &found->headword : nullptr, found ? &found->html : nullptr);
        } else {
            const auto where = q.locate(word);
            o.insert(u"found"_s, bool(where));
            if (where) {
                // Resources are binary and JSON strings are not, hence base64: the 6 bytes of
                // "body{}" become 8 characters.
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
    // One writer produces three files. Its entries and settings carry over from one writeTo() to
    // the next, so each step changes only what differs and the order of the steps matters.
    MdictWriter w;
    // Style 1 has an opening and a closing part. The mark `1` in an entry refers to it, so
    // "`1`entry alpha" stands for "<b>entry alpha</b>".
    w.attributes.insert(u"StyleSheet"_s, u"1\n<b>\n</b>"_s);
    for (const char *k : { "alpha", "beta", "gamma", "delta" })
        w.add(QString::fromLatin1(k), w.encodeText(u"`1`entry "_s + QString::fromLatin1(k)));
    w.recordBlockSize = 16;
    // Small blocks make even this little data span several: four words at two per block give two
    // key blocks.
    w.keysPerBlock = 2;
    bool ok = w.writeTo(dir + u"/v2.mdx"_s);
    w.encryptKeyIndex = true;
    // After a failed write the && skips the writes that follow, and the command exits with 1.
    ok = ok && w.writeTo(dir + u"/encrypted.mdx"_s);
    // Switched off again, or the version 1.2 file below would be written with the encrypted key
    // index too.
    w.encryptKeyIndex = false;
    w.version = u"1.2"_s;
    w.keyMethod = 0;
    ok = ok && w.writeTo(dir + u"/v1.mdx"_s);
    MdictWriter d;
    d.mdd = true;
    d.encoding.clear();
    d.recordMethod = 0;
    // Resource keys are paths that begin with a backslash.
    d.add(u"\\a.css"_s, "body{}");
    d.add(u"\\b.png"_s, "\x89PNG");
    ok = ok && d.writeTo(dir + u"/res.mdd"_s);
    return ok ? 0 : 1;
}

// Runs a task on this thread's event loop until it ends; its exception is rethrown.
template<typename T> T runTask(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;
    // The captures live in the closure, not in the coroutine, so the lambda is kept in a named
    // variable that lasts until the task has ended. A temporary lambda would leave the coroutine
    // with dangling references after its first suspension.
    auto body = [&]() -> QCoro::Task<> {
        try {
            value = co_await std::move(task);
        } catch (...) {
            // Kept for the end of runTask(), so that the loop is still told to quit and the caller
            // gets the exception on its own stack.
            failure = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    // A task that never suspends has finished by now, and its quit() came before the loop ran.
    // exec() would then wait forever, so it is entered only while the task is pending.
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    // Without a failure the value has been set, so the dereference is valid.
    return std::move(*value);
}

// Looks the key up under the fallback tag instead of the system's language, so the printed text
// does not change with the locale.
QString englishText(const QString &key, const QVariantMap &params = {})
{
    return AppTranslations::substitute(
        AppTranslations::builtIn().lookup(AppTranslations::fallbackTag, key), params);
}

// A failure as the settings rows would show it, with the key, on one line; details on stderr.
int printFailure(const std::exception_ptr &failure)
{
    // Used for errors that carry no key of their own; only MdictImportException replaces it.
    QString key = u"mdict.importFailed"_s;
    QVariantMap params;
    QString detail;
    // Rethrowing lets the catch clauses sort the failure by type. The first match wins, so
    // std::exception stays last; placed earlier it would take any type derived from it.
    try {
        std::rethrow_exception(failure);
    } catch (const MdictImportCancelled &) {
        printLine({ { u"cancelled"_s, true } });
        // A cancelled import has its own exit code, apart from 1 for an error and 2 for wrong
        // arguments.
        return 3;
    } catch (const MdictImportException &e) {
        key = e.key();
        params = e.params();
    } catch (const QuillmarkError &e) {
        detail = e.message();
    } catch (const std::exception &e) {
        detail = QString::fromUtf8(e.what());
    }
    if (!detail.isEmpty())
        QTextStream(stderr) << detail << '\n';
    printLine({ { u"error"_s, key }, { u"text"_s, englishText(key, params) } });
    return 1;
}

// Crash tests stop the program at a named commit step and kill it there.
void stopAtStepFromEnvironment(FileMdictStore &store)
{
    const QString stop = qEnvironmentVariable("MDICT_TEST_STOP_AT");
    if (stop.isEmpty())
        return;
    // `stop` is captured by value because the store keeps the hook after this function has
    // returned.
    store.setCommitHook([stop](QStringView step) {
        if (step != stop)
            return;
        std::printf("stopped %s\n", qPrintable(stop));
        // A killed process does not write out its stdio buffers, so the line must leave now for
        // the waiting test to see it.
        std::fflush(stdout);
        // The hook must not return, or the commit would go on. pause() comes back after a handled
        // signal, hence the loop.
        for (;;)
            ::pause();
    });
}

// Returns a copy, so the result stays valid when the catalog passed in was a temporary, as in
// catalogLookup().
std::optional<MdictBundle> bundleWithId(const QList<MdictBundle> &catalog, const QString &id)
{
    for (const MdictBundle &b : catalog)
        if (b.id == id)
            return b;
    return std::nullopt;
}

int importCommand(const QString &root, QStringList args)
{
    FileMdictStore store(root);
    // The hook is set before the service exists, so it is in place for whatever the service does
    // with the store.
    stopAtStepFromEnvironment(store);
    MdictService service(&store, nullptr);
    service.onInit();
    std::optional<MdictBundle> supplement;
    // --supplement is recognised only directly after ROOT; further back it would be taken as a
    // file name. The option and its id are cut off below, which leaves just the files.
    if (args.size() >= 2 && args[0] == u"--supplement") {
        supplement = bundleWithId(store.catalog(), args[1]);
        if (!supplement) {
            QTextStream(stderr) << "no dictionary with id " << args[1] << '\n';
            return 2;
        }
        args = args.mid(2);
    }
    QList<MdictPickedFile> files;
    // The service gets the full path for reading and the bare file name beside it: "in/a.mdx" is
    // passed as "<current folder>/in/a.mdx" and "a.mdx".
    for (const QString &path : std::as_const(args))
        files.append({ QFileInfo(path).absoluteFilePath(), QFileInfo(path).fileName() });
    try {
        // Run from a terminal or a test: an already imported dictionary is replaced.
        const MdictBundle bundle = runTask(service.importFiles(
            files, [](MdictBundle) -> QCoro::Task<bool> { co_return true; }, supplement));
        const QByteArray line = bundle.toJsonText();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (...) {
        return printFailure(std::current_exception());
    }
}

int catalogCommand(const QString &root)
{
    FileMdictStore store(root);
    const QByteArray line = MdictBundle::catalogText(store.readCatalog());
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    return 0;
}

int catalogLookup(const QString &root, const QString &id, const QStringList &words)
{
    FileMdictStore store(root);
    // The catalog is read once and the same bundle serves all words.
    const std::optional<MdictBundle> bundle = bundleWithId(store.readCatalog(), id);
    if (!bundle) {
        QTextStream(stderr) << "no dictionary with id " << id << '\n';
        return 2;
    }
    try {
        // Each answer is printed before the next lookup starts. When one fails, the earlier lines
        // stand, an error line follows and the remaining words are skipped.
        for (const QString &word : words) {
            const std::optional<MdictEntry> entry = runTask(store.lookup(*bundle, word));
            printLine(wordLine(word, entry ? &entry->headword : nullptr, entry ? &entry->html : nullptr));
        }
        return 0;
    } catch (...) {
        return printFailure(std::current_exception());
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the first runTask(), whose event loop needs an application object.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() < 2) {
        err << "usage: mdict info FILE | keys FILE | lookup FILE WORD... | sample DIR\n"
               "       import ROOT [--supplement ID] FILE... | catalog ROOT | lookup --catalog ROOT ID "
               "WORD...\n";
        return 2;
    }
    const QString command = args[0];
    // The commands that take a folder are settled before the code below opens args[1] as a
    // dictionary file.
    if (command == u"sample")
        return sample(args[1]);
    if (command == u"import" && args.size() >= 3)
        return importCommand(QFileInfo(args[1]).absoluteFilePath(), args.mid(2));
    if (command == u"catalog")
        return catalogCommand(QFileInfo(args[1]).absoluteFilePath());
    // Tested before the plain `lookup`, which would take "--catalog" for a file name. Four
    // arguments are the command, the flag, ROOT and ID; with no words after them nothing is
    // printed.
    if (command == u"lookup" && args[1] == u"--catalog") {
        if (args.size() < 4) {
            err << "usage: mdict lookup --catalog ROOT ID WORD...\n";
            return 2;
        }
        return catalogLookup(QFileInfo(args[2]).absoluteFilePath(), args[3], args.mid(4));
    }
    try {
        Quillmark q(args[1]);
        // The key list and records are used only after this call. An error here or in a later read
        // ends in the catch below as one JSON line with exit code 1.
        q.initDict();
        if (command == u"info")
            return info(q);
        if (command == u"keys") {
            // Keys are printed as plain text, one per line, and not as JSON; the stream writes out
            // its buffer when it goes out of scope at the return.
            QTextStream out(stdout);
            for (qsizetype i = 0; i < q.keyList().size(); ++i)
                out << q.keyList().text(i) << '\n';
            return 0;
        }
        if (command == u"lookup")
            return lookup(q, args.mid(2));
        // The command name is checked after the file was opened, so with an unreadable file the
        // file's error is reported first.
        err << "unknown command " << command << '\n';
        return 2;
    } catch (const QuillmarkError &e) {
        printLine({ { u"file"_s, args[1] }, { u"error"_s, e.message() } });
        return 1;
    }
}

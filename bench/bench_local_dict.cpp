// Offline dictionary lookups on a generated 800,000-row database in the published ECDICT schema
// (with its four indexes) plus a Glimra table: the enhanced lookup of an inflected form that
// redirects to its base form's Glimra entry (three queries and a JSON read), and the other paths.
#include "services/dict/local_dict_service.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Must stay below 1000003, the modulus in lemma(), or lemmas would repeat and break the UNIQUE
// word column. An already built database file is reused as it is, so a new value takes effect once
// that file is deleted.
constexpr int kLemmas = 200000; // four rows each: 800,000
constexpr int kRows = kLemmas * 4;

// Writes i in base 26 with a to z as digits, most significant first: 0 gives "a", 27 gives "bb".
// The do-while gives zero its one digit. Different non-negative numbers give different strings; i
// must not be negative.
QString letters(int i)
{
    QString s;
    do {
        s.prepend(QChar(u'a' + i % 26));
        i /= 26;
    } while (i > 0);
    return s;
}

// 1000003 is prime, so multiplying by 7919 modulo it maps different indexes below it to different
// numbers: 0 gives "bao", 1 gives "blspo". The qint64 product guards against int overflow, which
// would begin at i = 271,182.
QString lemma(int i)
{
    // Spread over the key space; the final "o" keeps every form distinct from every lemma.
    return QStringLiteral("b") + letters(int(qint64(i) * 7919 % 1000003)) + QStringLiteral("o");
}

// The first arg() fills %1 with the number, the second fills every %2 with the word. The word goes
// in unescaped, so it must hold no quotes or backslashes; lemmas are plain letters.
QString glimraJson(const QString &word, int i)
{
    return QStringLiteral(
        R"({"origin":"glimra","glimra_id":"g%1","media":7,"cefr":"B2","tags":["cet4","ielts"],"collins":3,"oxford":true,)"
        R"("phonetics":[{"uk":"/%2/","us":"/%2/"}],"senses":[{"part_of_speech":"v.","definition":"去；走；离开",)"
        R"("definition_en":"to move from one place to another","example":"Let's %2 home.","example_translation":"我们回家吧。"},)"
        R"({"part_of_speech":"n.","definition":"尝试；轮到的机会","definition_en":"an attempt"}],)"
        R"("examples":[{"text":"I %2 there every day.","translation":"我每天去那里。","audio":"ex"}],)"
        R"("phrases":[{"phrase":"%2 on","meaning":"继续"},{"phrase":"%2 out","meaning":"出去"}],)"
        R"("inflections":[{"label":"dict.exchange.p","word":"%2ed"},{"label":"dict.exchange.i","word":"%2ing"}],)"
        R"("word_family":["%2er","%2ing"],"synonyms":["move","travel"],"antonyms":["stay"],"tip":"common verb"})")
        .arg(i)
        .arg(word);
}

// Setup statements have no recovery path: a failure ends the process, before the half-built file
// can get its final name.
void exec(QSqlQuery &q, const QString &sql)
{
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

// Returns the directory, not the file. A file under the final name counts as complete and is
// reused unchecked, so delete it after any change to the schema or the generated rows.
QString buildDatabase()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("merlowave_bench_local_dict_800k"));
    const QString path = QDir(dir).filePath(QStringLiteral("ecdict-v2.db"));
    if (QFile::exists(path))
        return dir;
    QDir().mkpath(dir);
    const QString building = path + QStringLiteral(".building");
    // A leftover from an interrupted build would already hold the tables, and CREATE TABLE would
    // fail.
    QFile::remove(building);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("build"));
        db.setDatabaseName(building);
        if (!db.open())
            qFatal("cannot create %s", qPrintable(building));
        QSqlQuery q(db);
        exec(q,
            QStringLiteral(R"(CREATE TABLE "stardict" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL UNIQUE,
            "word" VARCHAR(64) COLLATE NOCASE NOT NULL UNIQUE, "sw" VARCHAR(64) COLLATE NOCASE NOT NULL,
            "phonetic" VARCHAR(64), "definition" TEXT, "translation" TEXT, "pos" VARCHAR(16),
            "collins" INTEGER DEFAULT(0), "oxford" INTEGER DEFAULT(0), "tag" VARCHAR(64),
            "bnc" INTEGER DEFAULT(NULL), "frq" INTEGER DEFAULT(NULL), "exchange" TEXT, "detail" TEXT, "audio" TEXT))"));
        exec(q,
            QStringLiteral("CREATE TABLE glimra (word TEXT COLLATE NOCASE NOT NULL UNIQUE, content TEXT)"));
        exec(q, QStringLiteral("PRAGMA journal_mode = OFF"));
        exec(q, QStringLiteral("PRAGMA synchronous = OFF"));
        // One transaction for all 900,000 inserts (800,000 words and 100,000 Glimra entries);
        // otherwise each insert would commit separately.
        db.transaction();
        QSqlQuery row(db);
        row.prepare(
            QStringLiteral("INSERT INTO stardict (word, sw, phonetic, definition, translation, pos, collins, "
                           "oxford, tag, bnc, frq, exchange) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        QSqlQuery glimra(db);
        glimra.prepare(QStringLiteral("INSERT INTO glimra VALUES (?, ?)"));
        // Values are bound by position, so their order must match the column list of the prepared
        // INSERT. Executing the query restarts the positions for the next row.
        const auto add
            = [&](const QString &word, const QString &translation, const QString &exchange, int n) {
                  row.addBindValue(word);
                  row.addBindValue(word.toLower());
                  row.addBindValue(QString(word + QStringLiteral("ˈfəʊ")));
                  row.addBindValue(QStringLiteral("v. to %1 from one place to another").arg(word));
                  row.addBindValue(translation);
                  row.addBindValue(QStringLiteral("v:80/n:20"));
                  // n is the lemma index, shared by all four forms. Collins runs from 0 to 5 and
                  // every third lemma is marked Oxford: n = 7 gives 1 and 0.
                  row.addBindValue(n % 6);
                  row.addBindValue(n % 3 == 0 ? 1 : 0);
                  row.addBindValue(QStringLiteral("zk gk cet4 cet6 ky toefl"));
                  row.addBindValue(n);
                  row.addBindValue(n);
                  row.addBindValue(exchange);
                  if (!row.exec())
                      qFatal("insert: %s", qPrintable(row.lastError().text()));
              };
        for (int i = 0; i < kLemmas; ++i) {
            const QString l = lemma(i);
            // The base row lists its inflections, and each inflected row names its base after
            // "0:". For "bao" that is "p:baoed/d:baoed/i:baoing/3:baos" here and "0:bao/1:pd" on
            // "baoed"; the redirect to the base form depends on the latter.
            add(l, QStringLiteral("v. 去；走；离开\nn. 尝试；轮到的机会\n[网络] 围棋"),
                QStringLiteral("p:%1ed/d:%1ed/i:%1ing/3:%1s").arg(l), i);
            add(l + QStringLiteral("ed"), QStringLiteral("v. 去（%1的过去式）").arg(l),
                QStringLiteral("0:%1/1:pd").arg(l), i);
            add(l + QStringLiteral("ing"), QStringLiteral("v. 去（%1的现在分词）").arg(l),
                QStringLiteral("0:%1/1:i").arg(l), i);
            add(l + QStringLiteral("s"), QStringLiteral("v. 去（%1的第三人称单数）").arg(l),
                QStringLiteral("0:%1/1:3").arg(l), i);
            if (i % 2 == 0) { // half the lemmas have a Glimra entry
                glimra.addBindValue(l);
                glimra.addBindValue(glimraJson(l, i));
                if (!glimra.exec())
                    qFatal("insert: %s", qPrintable(glimra.lastError().text()));
            }
        }
        // Creating the indexes after the load builds each in one pass instead of updating it on
        // every insert.
        db.commit();
        // The published indexes.
        exec(q, QStringLiteral(R"(CREATE UNIQUE INDEX "stardict_1" ON stardict (id))"));
        exec(q, QStringLiteral(R"(CREATE UNIQUE INDEX "stardict_2" ON stardict (word))"));
        exec(q, QStringLiteral(R"(CREATE INDEX "stardict_3" ON stardict (sw, word collate nocase))"));
        exec(q, QStringLiteral(R"(CREATE INDEX "sd_1" ON stardict (word collate nocase))"));
        // Gathers statistics that help SQLite's planner choose between the overlapping indexes on
        // word.
        exec(q, QStringLiteral("ANALYZE"));
        db.close();
    }
    // Qt requires that no connection object or query still uses the name, which is why they all
    // live in the block above.
    QSqlDatabase::removeDatabase(QStringLiteral("build"));
    // The final name is given last, after the data is committed and the connection closed, because
    // the existence check at the top relies on it.
    QFile::rename(building, path);
    return dir;
}

// Built on the first call and shared by all benchmarks. It is never deleted, so no destructor runs
// after main's QCoreApplication is gone.
LocalDictService &service()
{
    static LocalDictService *s = [] {
        auto *svc = new LocalDictService({ buildDatabase() }, QUrl());
        svc->onInit();
        if (!svc->isReady())
            qFatal("database not ready");
        return svc;
    }();
    return *s;
}

// Words in a fixed random order, so each lookup touches a different part of the index.
QStringList shuffled(const std::function<QString(int)> &make, int count)
{
    QStringList out;
    out.reserve(count);
    QRandomGenerator rng(42);
    // Draws 0 to 99,999 and doubles it, giving even indexes up to 199,998: exactly the lemmas with
    // a Glimra entry. Words may repeat.
    for (int k = 0; k < count; ++k)
        out << make(int(rng.bounded(kLemmas / 2)) * 2);
    return out;
}

// Cycles through words, which must not be empty because of the modulo. Without expectGlimra the
// result goes unchecked, so a miss passes silently.
void run(benchmark::State &state, const QStringList &words, bool enhanced, bool expectGlimra)
{
    LocalDictService &s = service();
    qsizetype i = 0;
    for (auto _ : state) {
        const std::optional<DictEntry> e = s.lookup(words[i++ % words.size()], enhanced);
        if (expectGlimra && (!e || !e->glimraId))
            state.SkipWithError("expected a Glimra entry");
        benchmark::DoNotOptimize(e);
    }
    state.counters["rows"] = kRows;
}

// The figure that counts: an inflected form, enhanced, redirected to its base form's Glimra
// entry (Glimra by word: miss; ECDICT by word: hit; Glimra by base form: hit, JSON read).
void BM_InflectedToGlimraBase(benchmark::State &state)
{
    // Static because the framework may call this function several times while settling the
    // iteration count. The explicit QString return type turns the concatenation into a real string
    // before the lambda's temporaries die, even with Qt's string builder enabled.
    static const QStringList words
        = shuffled([](int i) -> QString { return lemma(i) + QStringLiteral("ing"); }, 4096);
    run(state, words, true, true);
}

// The Glimra row of the word itself (one query and a JSON read).
void BM_GlimraDirect(benchmark::State &state)
{
    static const QStringList words = shuffled([](int i) -> QString { return lemma(i); }, 4096);
    run(state, words, true, true);
}

// Plain ECDICT by headword, not enhanced (one query).
void BM_PlainEcdict(benchmark::State &state)
{
    static const QStringList words
        = shuffled([](int i) -> QString { return lemma(i) + QStringLiteral("ed"); }, 4096);
    run(state, words, false, false);
}

// Not found as written, found by the search key (two queries).
void BM_SearchKeyFallback(benchmark::State &state)
{
    static const QStringList words = shuffled(
        [](int i) {
            QString w = lemma(i) + QStringLiteral("s");
            // "baos" becomes "ba-os". No stored word has a hyphen, so the match as written must
            // fail. Lemmas have at least three letters, so position 2 always exists.
            w.insert(2, QLatin1Char('-'));
            return w;
        },
        4096);
    run(state, words, false, false);
}

// Enhanced miss: Glimra, ECDICT by word and by key all miss (three queries).
void BM_EnhancedMiss(benchmark::State &state)
{
    // Stored words end in "o", "oed", "oing" or "os", so this suffix can't match any of them.
    static const QStringList words
        = shuffled([](int i) -> QString { return lemma(i) + QStringLiteral("zzq"); }, 4096);
    run(state, words, true, false);
}

} // namespace

BENCHMARK(BM_InflectedToGlimraBase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlimraDirect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainEcdict)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchKeyFallback)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnhancedMiss)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds and opens the database before any timing starts; a first run would otherwise charge
    // the whole build to the first benchmark. It needs the application object above, as Qt loads
    // SQL drivers as plugins.
    service();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "services/storage/key_value_store.h"

#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

// A process that dies while rewriting the container must leave the previous file whole.
class TestKeyValueStoreCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crashMidWriteKeepsTheOldFile();
};

void TestKeyValueStoreCrash::crashMidWriteKeepsTheOldFile()
{
    QTemporaryDir dir;
    {
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        store.setValue(QStringLiteral("app_env.selected.v1"), QStringLiteral("test2"));
        QVERIFY(store.save());
    }
    const QString path = QDir(dir.path()).filePath(QString::fromLatin1(KeyValueStore::fileName));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The way the store writes, stopped half way: no commit, no clean-up.
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("{\"app_env.selected.v1\": \"pr");
            file.flush();
        }
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);

    KeyValueStore reopened;
    QVERIFY(reopened.open(dir.path()));
    QCOMPARE(reopened.string(QStringLiteral("app_env.selected.v1")), QStringLiteral("test2"));
    // And the next write still works beside whatever the dead process left.
    reopened.setValue(QStringLiteral("app_env.selected.v1"), QStringLiteral("prod"));
    QVERIFY(reopened.save());
    KeyValueStore again;
    QVERIFY(again.open(dir.path()));
    QCOMPARE(again.string(QStringLiteral("app_env.selected.v1")), QStringLiteral("prod"));
}

QTEST_GUILESS_MAIN(TestKeyValueStoreCrash)
#include "tst_key_value_store_crash.moc"

// The minor-mode launch prompt waits for the start's account notice: one modal at a time.
#include "app/service_locator.h"
#include "features/main/main_shell_controller.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/storage/key_value_store.h"
#include "support/qml_fixture.h"
#include "support/test_support.h"

#include <QFutureInterface>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Drives a real MainShellController with a QFuture that the test finishes by hand, so the moment
// the notice ends is under its control. The store and the owner object are members because the
// shell states registered in initTestCase() are shared by the data rows.
class TestMainShellPrompt : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    KeyValueStore m_store;
    QObject m_owner;

    // Needs initTestCase() to have registered the shell states, since it looks two of them up in
    // the locator. The due flag is captured by value, so the callback still works after this call
    // has returned.
    MainShellServices services(bool due, std::function<QFuture<void>()> notices)
    {
        auto &locator = ServiceLocator::instance();
        MainShellServices s;
        s.visibility = locator.find<TabBarVisibilityController>();
        s.expansion = locator.find<PlayerExpansion>();
        s.minorModeShouldPrompt = [due] { return due; };
        s.startupNoticesDone = std::move(notices);
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        ServiceLocator::instance().resetForTests();
        QVERIFY(m_store.open(m_root.path()));
        TestSupport::registerShellStates(&m_store, &m_owner);
    }
    void cleanupTestCase() { ServiceLocator::instance().resetForTests(); }

    void promptComesAfterTheNotice_data()
    {
        QTest::addColumn<bool>("noticeRunning");
        QTest::addColumn<bool>("due");
        QTest::addColumn<bool>("finishWhileWaiting");
        QTest::addColumn<int>("promptsBefore");
        QTest::addColumn<int>("promptsAfter");
        QTest::newRow("no notice") << false << true << false << 1 << 1;
        QTest::newRow("notice answered") << true << true << true << 0 << 1;
        // The prompt is due, yet the future stays unfinished through both waits, so the count is 0
        // each time.
        QTest::newRow("notice still open") << true << true << false << 0 << 0;
        QTest::newRow("not due") << true << false << true << 0 << 0;
    }
    void promptComesAfterTheNotice()
    {
        QFETCH(bool, noticeRunning);
        QFETCH(bool, due);
        QFETCH(bool, finishWhileWaiting);
        QFETCH(int, promptsBefore);
        QFETCH(int, promptsAfter);

        QFutureInterface<void> notice;
        notice.reportStarted();
        if (!noticeRunning)
            notice.reportFinished();
        // The callback holds a reference to notice, which is declared earlier and therefore
        // outlives the shell.
        MainShellController shell({}, services(due, [&notice] { return notice.future(); }));
        QSignalSpy prompts(&shell, &MainShellController::minorModePromptRequested);
        shell.afterFirstFrame();
        shell.afterFirstFrame(); // a second frame asks nothing again
        // Spinning the event loop gives a prompt that comes too early the chance to be counted.
        QTest::qWait(50);
        QCOMPARE(prompts.count(), promptsBefore);
        if (finishWhileWaiting && noticeRunning)
            notice.reportFinished();
        QTest::qWait(100);
        QCOMPARE(prompts.count(), promptsAfter);
        // Reached unfinished in the "notice still open" row; the future is completed before its
        // owner goes away.
        if (!notice.isFinished())
            notice.reportFinished();
    }
};

QTEST_MAIN(TestMainShellPrompt)
#include "tst_main_shell_prompt.moc"

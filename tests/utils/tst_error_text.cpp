/*
 * Checks that any caught failure can be turned into a readable text, and that asking for the user
 * id gives an empty string when there is none.
 */
#include "services/api/api_exception.h"
#include "utils/error_text.h"
#include "utils/user_id.h"

#include <QTest>
#include <stdexcept>

using namespace Qt::StringLiterals;

// The one text of a caught failure, and the one "who is signed in" read of a user id source.
class TestErrorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void errorText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << 0 << u"unknown error"_s;
        QTest::newRow("std exception, UTF-8") << 1 << u"disk full: 日本語"_s;
        QTest::newRow("not a std exception") << 2 << u"unknown error"_s;
        // The text puts the status and code before the message, unlike the constructor call below.
        QTest::newRow("api failure") << 3 << u"ApiException(503, 1001, busy)"_s;
    }
    void errorText()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        // Stays null for kind 0, where nothing is thrown; that must give the fallback text as
        // well.
        std::exception_ptr error;
        try {
            if (kind == 1)
                throw std::runtime_error(u"disk full: 日本語"_s.toStdString());
            // An int carries no message, so the catch-all and the fallback are both needed.
            if (kind == 2)
                throw 42;
            if (kind == 3)
                throw ApiException(u"busy"_s, 503, 1001);
        } catch (...) {
            error = std::current_exception();
        }
        QCOMPARE(ErrorText::of(error), expected);
    }

    void userIdOrEmpty()
    {
        // A source holding no function must not be called.
        QVERIFY(UserId::orEmpty({}).isEmpty());
        QVERIFY(UserId::orEmpty([] { return std::optional<QString>(); }).isEmpty());
        QCOMPARE(UserId::orEmpty([] { return std::optional<QString>(u"u1"_s); }), u"u1"_s);
    }
};

QTEST_GUILESS_MAIN(TestErrorText)
#include "tst_error_text.moc"

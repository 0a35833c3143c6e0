/*
 * Checks that the flat row list built from an explanation conversation stays right as the
 * conversation changes. The conversation model is the single source: the tests change it, the rows
 * model listens through setConversation, and the rows are read back by role. The step-driven test
 * compares the live model with a fresh one after each step, while the others pin exact rows,
 * signals and roles for chosen cases. A rows model is attached to its conversation before the
 * changes it is meant to follow, and it must also outlive a conversation that is deleted under it.
 */
#include "components/markdown/simple_markdown_model.h"
#include "features/explain/explain_conversation_model.h"
#include "features/explain/explain_rows_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Every row of a model as text, to compare a model kept up to date with one built afresh.
QStringList dump(const QAbstractItemModel &model)
{
    QStringList out;
    const QHash<int, QByteArray> names = model.roleNames();
    QList<int> roles = names.keys();
    // A hash gives its keys in no fixed order, so the roles are sorted; otherwise two equal models
    // could give different text.
    std::sort(roles.begin(), roles.end());
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList fields;
        for (int role : roles)
            fields << QString::fromLatin1(names.value(role)) + u'='
                    + model.index(row, 0).data(role).toString();
        out << fields.join(u'|');
    }
    return out;
}

// A conversation changed one step at a time: "q:text" asks, "a:text" starts a streaming
// answer, "+text" appends to the last row, "=text" replaces it, "done" ends the stream,
// "drop" removes the last row.
void apply(ExplainConversationModel &conversation, QString &last, const QString &step)
{
    // The conversation takes the whole text of its last row on each update, so last carries that
    // text from step to step. After "a:", "+Hel" and "+lo", setLast has been given "Hel" and then
    // "Hello".
    if (step.startsWith(u"q:"_s)) {
        last = step.mid(2);
        conversation.append(u"user"_s, last);
    } else if (step.startsWith(u"a:"_s)) {
        last = step.mid(2);
        conversation.append(u"assistant"_s, last, true);
    } else if (step.startsWith(u'+')) {
        last += step.mid(1);
        conversation.setLast(last, conversation.lastIsStreaming());
    } else if (step.startsWith(u'=')) {
        last = step.mid(1);
        conversation.setLast(last, conversation.lastIsStreaming());
    } else if (step == u"done"_s) {
        // The text is passed again unchanged, so only the streaming flag differs from the step
        // before.
        conversation.setLast(last, false);
    } else if (step == u"drop"_s) {
        conversation.removeLast();
        // The row before the dropped one is last now, so its text is read back; a later "+text"
        // would otherwise extend the text of a row that is gone. With no rows left it starts again
        // from empty.
        const int n = conversation.rowCount();
        last = n > 0 ? conversation.index(n - 1).data(ExplainConversationModel::ContentRole).toString()
                     : QString();
    }
}

} // namespace

class TestExplainRowsModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flatRows()
    {
        ExplainConversationModel conversation;
        // This answer splits into four blocks: heading, paragraph and two list items. With the
        // lead row, the question and the code block, three messages make seven rows.
        conversation.append(u"assistant"_s, u"# Title\n\nA **bold** line.\n\n- one\n- two"_s);
        conversation.append(u"user"_s, u"<b>why</b>?"_s);
        conversation.append(u"assistant"_s, u"```\ncode <i>\n```"_s, true);
        ExplainRowsModel rows;
        rows.setConversation(&conversation);

        const auto at = [&rows](int row, int role) { return rows.index(row).data(role); };
        QCOMPARE(rows.rowCount(), 7);
        const QStringList kinds { u"lead"_s, u"heading"_s, u"paragraph"_s, u"listItem"_s, u"listItem"_s,
            u"question"_s, u"code"_s };
        // The lead row belongs to no message and no block, hence -1 in both lists. Block numbers
        // start again at 0 in each message, so a row is identified by the pair and not by the
        // block alone.
        const QList<int> messages { -1, 0, 0, 0, 0, 1, 2 };
        const QList<int> blocks { -1, 0, 1, 2, 3, 0, 0 };
        for (int row = 0; row < rows.rowCount(); ++row) {
            QCOMPARE(at(row, ExplainRowsModel::KindRole).toString(), kinds.at(row));
            QCOMPARE(at(row, ExplainRowsModel::MessageRole).toInt(), messages.at(row));
            QCOMPARE(at(row, ExplainRowsModel::BlockRole).toInt(), blocks.at(row));
        }
        // The whole text only on an answer's first row; the question and the code as written.
        QCOMPARE(at(1, ExplainRowsModel::ContentRole).toString(),
            conversation.index(0).data(ExplainConversationModel::ContentRole).toString());
        QCOMPARE(at(2, ExplainRowsModel::ContentRole).toString(), QString());
        // The tags in the question and in the code must come through BodyRole unchanged, while the
        // paragraph's bold text is turned into tags in HtmlRole.
        QCOMPARE(at(5, ExplainRowsModel::BodyRole).toString(), u"<b>why</b>?"_s);
        QCOMPARE(at(6, ExplainRowsModel::BodyRole).toString(), u"code <i>"_s);
        QVERIFY(at(2, ExplainRowsModel::HtmlRole).toString().contains(u"<b>bold</b>"_s));
        QVERIFY(at(6, ExplainRowsModel::StreamingRole).toBool());
        QVERIFY(!at(1, ExplainRowsModel::StreamingRole).toBool());
        QVERIFY(!at(3, ExplainRowsModel::MarkerRole).toString().isEmpty());
    }

    // Kept up to date step by step, the rows are those of a model built afresh, and the signals
    // leave a view consistent all along.
    void followsTheConversation_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("an answer grows") << QStringList { u"a:"_s, u"+Hel"_s, u"+lo"_s, u"+\n\nnext"_s,
            u"+ line\n\n- a"_s, u"+\n- b"_s, u"done"_s };
        QTest::newRow("follow-ups") << QStringList { u"a:one\n\ntwo"_s, u"done"_s, u"q:why"_s, u"a:"_s,
            u"+because\n\n"_s, u"+so"_s, u"done"_s, u"q:and"_s, u"a:x"_s };
        // Three blocks are cut to one and grow back to two, then the answer and its question are
        // dropped, leaving the first answer's rows for the new question to follow.
        QTest::newRow("an answer shrinks and goes") << QStringList { u"a:a\n\nb"_s, u"done"_s, u"q:why"_s,
            u"a:1\n\n2\n\n3"_s, u"=1"_s, u"=1\n\n2"_s, u"drop"_s, u"drop"_s, u"q:again"_s };
        // An answer can have no text at all, or fall back to nothing but line breaks after it had
        // a block, and the rows after it must still line up.
        QTest::newRow("empty answers") << QStringList { u"a:"_s, u"done"_s, u"q:why"_s, u"a:"_s, u"+x"_s,
            u"=\n\n"_s, u"drop"_s, u"a:y"_s };
        // The fence is opened before its code and its closing line arrive, so the same last block
        // is parsed several times with a different outcome.
        QTest::newRow("a block changes kind") << QStringList { u"a:text"_s, u"+\n# no"_s, u"=text\n\n```"_s,
            u"+\ncode"_s, u"+\n```\nafter"_s, u"done"_s };
    }
    void followsTheConversation()
    {
        QFETCH(QStringList, steps);
        ExplainConversationModel conversation;
        ExplainRowsModel rows;
        rows.setConversation(&conversation);
        // Attached once the conversation is set, the tester checks the model's signals and indexes
        // during the steps and reports a breach as a failure of this test.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QString last;
        for (const QString &step : std::as_const(steps)) {
            apply(conversation, last, step);
            // Comparing after each step, not just at the end, makes the failure point at the first
            // step where the two models part.
            ExplainRowsModel fresh;
            fresh.setConversation(&conversation);
            QCOMPARE(dump(rows), dump(fresh));
        }
    }

    // A piece at the end of a long answer touches only its last rows.
    void aPieceTouchesOnlyTheEnd()
    {
        ExplainConversationModel conversation;
        conversation.append(u"assistant"_s, u"first answer"_s);
        conversation.append(u"user"_s, u"more"_s);
        QString text;
        for (int i = 0; i < 500; ++i)
            text += u"- item %1\n"_s.arg(i);
        conversation.append(u"assistant"_s, text, true);
        ExplainRowsModel rows;
        rows.setConversation(&conversation);
        // The lead row, the first answer and the question take rows 0 to 2, so the long answer
        // runs from row 3 to row 502.
        QCOMPARE(rows.rowCount(), 1 + 1 + 1 + 500);

        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        // The text already ends with a line break, so the piece is a new list item at row 503. Row
        // 502, the former last one, is the only older block that may be told of a change.
        conversation.setLast(text + u"- item 500"_s, true);
        QCOMPARE(rows.rowCount(), 504);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 503);
        QCOMPARE(removed.size(), 0);
        for (const QList<QVariant> &args : std::as_const(changed)) {
            const int top = args.at(0).toModelIndex().row();
            // Only the answer's first row hears of its new whole text.
            QVERIFY2(top == 3 || top >= 502, qPrintable(QString::number(top)));
            if (top == 3)
                QCOMPARE(args.at(2).value<QList<int>>(), QList<int> { ExplainRowsModel::ContentRole });
        }
        QVERIFY(rows.rowsTouched() <= 2);

        // The end of the stream changes the streaming flag and nothing else.
        changed.clear();
        conversation.setLast(text + u"- item 500"_s, false);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(2).value<QList<int>>(), QList<int> { ExplainRowsModel::StreamingRole });
        QVERIFY(!rows.index(503).data(ExplainRowsModel::StreamingRole).toBool());
    }

    void colourAndDetach()
    {
        ExplainConversationModel conversation;
        conversation.append(u"assistant"_s, u"`x`"_s);
        ExplainRowsModel rows;
        rows.setConversation(&conversation);
        // The colour is set after the rows exist, so the inline code's background, which derives
        // from the text colour, has to be worked out again in rows already built.
        rows.setTextColor(QColor(255, 0, 0));
        QCOMPARE(rows.index(1).data(ExplainRowsModel::HtmlRole).toString(),
            u"<div style=\"line-height:155%\">"_s
                + markdownInlineHtml(u"`x`"_s, SimpleMarkdownModel::codeBackgroundOf(QColor(255, 0, 0)))
                + u"</div>"_s);
        {
            // The rows model does not own its conversation. When the conversation is deleted, its
            // question row must go and the lead row stay, taking the count from 2 to 1.
            auto *gone = new ExplainConversationModel;
            gone->append(u"user"_s, u"q"_s);
            rows.setConversation(gone);
            QCOMPARE(rows.rowCount(), 2);
            delete gone;
        }
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.index(0).data(ExplainRowsModel::KindRole).toString(), u"lead"_s);
    }
};

QTEST_GUILESS_MAIN(TestExplainRowsModel)
#include "tst_explain_rows_model.moc"

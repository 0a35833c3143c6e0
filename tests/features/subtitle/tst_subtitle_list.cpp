// The subtitle list's rules and its model over the subtitle controller (scripted engine, fake
// backend): rows outside ad breaks, anchor and row states, follow decisions, the linger of a
// passed row, hand scrolls, word taps and the row actions; the correction sheet's submit rule.
#include "features/subtitle/subtitle_correction_sheet_controller.h"
#include "features/subtitle/subtitle_list_model.h"
#include "services/subtitle/subtitle_rig.h"
#include "support/fake_ticker.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace SubtitleListRules;

namespace {

// Sentences start one second apart and last 900 ms: index 3 runs from 3000 to 3900, which leaves a
// gap of 100 ms before the next.
Sentence line(qint64 idx, const QString &text, std::optional<QString> translation = std::nullopt)
{
    Sentence s;
    s.idx = idx;
    s.startMs = idx * 1000;
    s.endMs = s.startMs + 900;
    s.text = text;
    s.translation = std::move(translation);
    return s;
}

// Adding the offset to the played time gives the transcript time. With -30'000, played 30 s is
// transcript 0 and played 100 s is transcript 70 s. From 160 s the offset is 0, so the transcript
// resumes at 160 s and its piece from 70 to 160 s is skipped.
FingerprintAlignment cutAlignment()
{
    // 30 s of ads at the start; at 100..160 s of the played audio a piece of the transcript
    // was replaced by an ad, so its sentences never play.
    return FingerprintAlignment { { { -30'000, 0 }, { 0, 160'000 } }, 0.9,
        { { 0, 30'000, std::nullopt, -30'000 }, { 100'000, 160'000, -30'000, 0 } } };
}

} // namespace

// Tests of the rules call free functions with plain values. Tests of the model first create the
// controller on the rig, start playback and then build the model, because makeModel takes the
// controller that exists at that moment.
class TestSubtitleList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void anchor_data();
    void anchor();
    void rowStates();
    void followBand_data();
    void followBand();
    void lingerRule_data();
    void lingerRule();
    void explainSubject();
    void copyText_data();
    void copyText();

    void followsPlayback();
    void rowUpdatesReachTheView_data();
    void rowUpdatesReachTheView();
    void passedRowLingers();
    void handScrollPausesFollow();
    void adBreakRowsHidden();
    void wordTapReachesDictionary();
    void selectionTapOnlyCloses();
    void rowActions();
    void correctionSubmitRule_data();
    void correctionSubmitRule();
    void correctionSubmit();

private:
    std::unique_ptr<SubtitleListModel> makeModel();

    std::unique_ptr<SubtitleRig::Rig> rig;
    // Not owned: it points into the dependencies handed to the model made last, so it may be used
    // just while that model lives.
    FakeTicker *ticker = nullptr;
    // What the model asked of the host. The lambdas in makeModel append here in place of opening a
    // card, a clipboard or a sheet.
    QList<std::pair<QObject *, DictionaryLookupRequest>> lookups;
    QStringList clipboard;
    QList<ExplainSubject> explained;
};

// Runs before each test and data row, so no state carries over. A failure in here makes Qt Test
// skip the test function.
void TestSubtitleList::init()
{
    rig = std::make_unique<SubtitleRig::Rig>();
    QVERIFY(rig->start());
    // 300 sentences of 5 s each make 1'500'000 ms. Sentence n starts at n * 5 s, which is how the
    // tests below turn positions into sentence indexes.
    rig->status[u"transcript_audio_duration_ms"_s] = 1'500'000;
    rig->serveStatus();
    rig->serveTranscript(SubtitleRig::transcript(300));
    lookups.clear();
    clipboard.clear();
    explained.clear();
}

// The tests hold their models as locals, so these are already gone when the controller is
// destroyed with the rig.
void TestSubtitleList::cleanup()
{
    rig.reset();
}

std::unique_ptr<SubtitleListModel> TestSubtitleList::makeModel()
{
    SubtitleListModel::Dependencies d;
    d.controller = rig->controller.get();
    d.showDictionaryLookup = [this](QObject *ctx, DictionaryLookupRequest r) { lookups.append({ ctx, r }); };
    d.copyToClipboard = [this](const QString &t) { clipboard << t; };
    d.showExplainSheet = [this](QObject *, ExplainSubject s) { explained << s; };
    // The ticker shares the rig's clock. The raw pointer is taken before the move, since t is
    // empty afterwards.
    auto t = std::make_unique<FakeTicker>(&rig->clock);
    ticker = t.get();
    d.lingerTicker = std::move(t);
    return std::make_unique<SubtitleListModel>(std::move(d));
}

// Rows are positions among the visible sentences, so they fall behind the sentence indexes after a
// break. The int columns use -1 for an empty optional.
void TestSubtitleList::anchor_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<SubtitleAdBreak>>("breaks");
    QTest::addColumn<int>("current"); // -1 none
    QTest::addColumn<int>("inBreak"); // -1 none
    QTest::addColumn<int>("anchor"); // -1 none
    // The last two numbers are a half-open range of sentences: 3 is the first hidden one and 6 the
    // first visible one again.
    const QList<SubtitleAdBreak> middle { { 0, 0, 3, 6 } }; // hides 3, 4, 5
    const QList<SubtitleAdBreak> tail { { 0, 0, 7, 10 } }; // hides 7, 8, 9
    QTest::newRow("plain") << 10 << QList<SubtitleAdBreak> {} << 4 << -1 << 4;
    QTest::newRow("no current") << 10 << QList<SubtitleAdBreak> {} << -1 << -1 << -1;
    // The visible sentences are 0, 1, 2, 6, 7, 8, 9, so sentence 7 sits in row 4.
    QTest::newRow("after the break") << 10 << middle << 7 << -1 << 4;
    // Sentence 6 is the first after the break and has row 3.
    QTest::newRow("inside a break anchors after it") << 10 << middle << -1 << 0 << 3;
    // Nothing follows this break, so the anchor falls back to the last of the seven rows, row 6.
    QTest::newRow("break to the end anchors on the last row") << 10 << tail << -1 << 0 << 6;
    // There is one break, so index 3 names none and gives no anchor instead of reading past the
    // list.
    QTest::newRow("break index out of range") << 10 << middle << -1 << 3 << -1;
    // A current sentence that is hidden (a stale index) has no row.
    QTest::newRow("hidden current") << 10 << middle << 4 << -1 << -1;
    QTest::newRow("no rows") << 0 << QList<SubtitleAdBreak> {} << -1 << 0 << -1;
}

void TestSubtitleList::anchor()
{
    QFETCH(int, count);
    QFETCH(QList<SubtitleAdBreak>, breaks);
    QFETCH(int, current);
    QFETCH(int, inBreak);
    QFETCH(int, anchor);
    const QList<int> rows = visibleRows(count, breaks);
    const auto got = anchorRow(rows, current < 0 ? std::nullopt : std::optional<qsizetype>(current),
        inBreak < 0 ? std::nullopt : std::optional<qsizetype>(inBreak), breaks);
    // An empty result becomes -1, which cannot be mistaken for a row.
    QCOMPARE(got.value_or(-1), anchor);
}

// The second argument is the anchor and the third tells whether playback is inside a break. Rows
// before the anchor are played and rows after it upcoming; the flag changes just the anchor row
// itself.
void TestSubtitleList::rowStates()
{
    QCOMPARE(rowState(2, 2, false), RowState::Current);
    QCOMPARE(rowState(1, 2, false), RowState::Played);
    QCOMPARE(rowState(3, 2, false), RowState::Upcoming);
    // Inside a break nothing is current; the first row after it is upcoming.
    QCOMPARE(rowState(2, 2, true), RowState::Upcoming);
    QCOMPARE(rowState(1, 2, true), RowState::Played);
    // Without an anchor even the first row is upcoming: nothing has been played yet.
    QCOMPARE(rowState(0, std::nullopt, false), RowState::Upcoming);
}

// Positions are fractions of the view's height, 0 at the top and 1 at the bottom. A row may rest
// while its top lies between 0 and 0.45 and its end is still in view; otherwise the list scrolls.
void TestSubtitleList::followBand_data()
{
    QTest::addColumn<bool>("laidOut");
    QTest::addColumn<double>("leading");
    QTest::addColumn<double>("trailing");
    QTest::addColumn<bool>("lastLaidOut");
    QTest::addColumn<double>("lastTrailing");
    QTest::addColumn<bool>("scroll");
    QTest::newRow("top at 40 %") << true << 0.40 << 0.50 << false << 0.0 << false;
    QTest::newRow("top at 45 % exactly") << true << 0.45 << 0.55 << false << 0.0 << false;
    QTest::newRow("top at 0") << true << 0.0 << 0.1 << false << 0.0 << false;
    // The row is fully visible here, but its top is below the band, so it is brought up before it
    // reaches the bottom.
    QTest::newRow("top at 50 %") << true << 0.50 << 0.60 << false << 0.0 << true;
    QTest::newRow("above the view") << true << -0.2 << -0.1 << false << 0.0 << true;
    // The top lies inside the band, yet the end at 1.2 is outside the view, and that alone asks
    // for a scroll.
    QTest::newRow("cut at the bottom") << true << 0.3 << 1.2 << false << 0.0 << true;
    QTest::newRow("not laid out") << false << 0.0 << 0.0 << false << 0.0 << true;
    // The last row ends at the bottom edge, so the list cannot move further up. Without this
    // exception the last rows would ask for a scroll that has no effect.
    QTest::newRow("partly visible, end settled") << true << 0.8 << 0.9 << true << 1.0 << false;
    // With the last row ending at 1.3 there is still room to scroll, so the exception does not
    // hold.
    QTest::newRow("partly visible, end below") << true << 0.8 << 0.9 << true << 1.3 << true;
    // A settled end does not excuse a row that starts below the view.
    QTest::newRow("out of view, end settled") << true << 1.1 << 1.2 << true << 0.9 << true;
}

void TestSubtitleList::followBand()
{
    QFETCH(bool, laidOut);
    QFETCH(double, leading);
    QFETCH(double, trailing);
    QFETCH(bool, lastLaidOut);
    QFETCH(double, lastTrailing);
    QFETCH(bool, scroll);
    // The last row's leading edge is passed as 0, as no case here varies it.
    QCOMPARE(needsFollowScroll({ laidOut, leading, trailing }, { lastLaidOut, 0, lastTrailing }), scroll);
}

// A row lingers just when playback steps to the row directly after it. Jumps, steps back and moves
// from or to nothing leave no lingering row.
void TestSubtitleList::lingerRule_data()
{
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("lingers");
    // Rows 0, 1, 2, 6, 7 (3..5 hidden).
    QTest::newRow("next row") << 1 << 2 << true;
    // Neighbours are counted in rows, not sentences: 2 and 6 are rows 2 and 3, so this is a single
    // step.
    QTest::newRow("next row across a break") << 2 << 6 << true;
    QTest::newRow("jump") << 1 << 6 << false;
    QTest::newRow("step back") << 2 << 1 << false;
    QTest::newRow("into a break") << 2 << -1 << false;
    QTest::newRow("out of a break") << -1 << 6 << false;
    QTest::newRow("same") << 2 << 2 << false;
}

void TestSubtitleList::lingerRule()
{
    QFETCH(int, previous);
    QFETCH(int, current);
    QFETCH(bool, lingers);
    const QList<int> rows = visibleRows(8, { { 0, 0, 3, 6 } });
    const auto opt = [](int v) { return v < 0 ? std::nullopt : std::optional<qsizetype>(v); };
    // The namespace is spelled out because the fetched bool lingers hides the function of the same
    // name.
    QCOMPARE(SubtitleListRules::lingers(rows, opt(previous), opt(current)), lingers);
}

// The neighbours are up to three visible rows on each side, taken by row. Blank or over-long ones
// are dropped after the three are picked, so a side can end up shorter.
void TestSubtitleList::explainSubject()
{
    QList<Sentence> sentences;
    for (int i = 0; i < 10; ++i)
        sentences << line(i, u"line %1"_s.arg(i));
    sentences[6].text = u"   "_s;
    sentences[8].text = QString(601, u'x');
    const QList<int> rows = visibleRows(10, { { 0, 0, 2, 4 } }); // hides 2 and 3
    const std::optional<QString> ep = u"ep9"_s;

    const auto first = explainSubjectFor(sentences, rows, ep, 0, ExplainTarget::Sentence);
    QVERIFY(first);
    QVERIFY(first->before.isEmpty());
    // With 2 and 3 hidden, the three rows after sentence 0 are 1, 4 and 5.
    QCOMPARE(first->after, (QStringList { u"line 1"_s, u"line 4"_s, u"line 5"_s }));
    QCOMPARE(first->episodeId, u"ep9"_s);
    QCOMPARE(first->startMs, 0);

    // Blank and over-long neighbours are left out without a replacement.
    const auto mid = explainSubjectFor(sentences, rows, ep, 7, ExplainTarget::Word, u"  line "_s);
    // The three rows before 7 are 4, 5 and 6, and 6 is blank. Sentence 4 shows that the search
    // does not reach further back to fill the gap.
    QCOMPARE(mid->before, (QStringList { u"line 4"_s, u"line 5"_s }));
    // Sentence 8 has 601 units, one over the limit, which leaves 9.
    QCOMPARE(mid->after, (QStringList { u"line 9"_s }));
    // The tapped text is trimmed before it becomes the target.
    QCOMPARE(mid->targetText, u"line"_s);
    QCOMPARE(mid->target, ExplainTarget::Word);

    // A hidden sentence has no neighbours; without an episode id or in range there is none.
    const auto hidden = explainSubjectFor(sentences, rows, ep, 2, ExplainTarget::Sentence);
    QVERIFY(hidden->before.isEmpty() && hidden->after.isEmpty());
    QVERIFY(!explainSubjectFor(sentences, rows, std::nullopt, 0, ExplainTarget::Sentence));
    QVERIFY(!explainSubjectFor(sentences, rows, u""_s, 0, ExplainTarget::Sentence));
    QVERIFY(!explainSubjectFor(sentences, rows, ep, 10, ExplainTarget::Sentence));
    // Exactly 600 units is kept.
    sentences[1].text = QString(600, u'y');
    QCOMPARE(explainSubjectFor(sentences, rows, ep, 0, ExplainTarget::Sentence)->after.first().size(), 600);
}

// In translation mode an untranslated sentence falls back to its original, so a row is never empty
// and a copy gives some text.
void TestSubtitleList::copyText_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("transcriptShown");
    QTest::addColumn<bool>("translationShown");
    using M = SubtitleDisplayMode;
    QTest::newRow("bilingual") << int(M::Bilingual) << true << u"Hi\n你好"_s << true << true;
    QTest::newRow("bilingual untranslated") << int(M::Bilingual) << false << u"Hi"_s << true << false;
    QTest::newRow("original") << int(M::Original) << true << u"Hi"_s << true << false;
    QTest::newRow("translation") << int(M::Translation) << true << u"你好"_s << false << true;
    QTest::newRow("translation untranslated") << int(M::Translation) << false << u"Hi"_s << true << false;
}

void TestSubtitleList::copyText()
{
    QFETCH(int, mode);
    QFETCH(bool, translated);
    QFETCH(QString, text);
    QFETCH(bool, transcriptShown);
    QFETCH(bool, translationShown);
    const Sentence s = line(0, u"Hi"_s, translated ? std::optional<QString>(u"你好"_s) : std::nullopt);
    // The qualified name is needed, since inside this class a plain copyText means the test
    // method.
    QCOMPARE(SubtitleListRules::copyText(s, SubtitleDisplayMode(mode)), text);
    // The same mode and translation state go through the display rules, so what is copied and what
    // is shown are checked to agree.
    QCOMPARE(showsTranscript(SubtitleDisplayMode(mode), translated), transcriptShown);
    QCOMPARE(showsTranslation(SubtitleDisplayMode(mode), translated), translationShown);
}

// Follow requests are counted over one run: first while the list is shown, then hidden, then shown
// again. The counts build on each other, so a step added in between shifts the later ones.
void TestSubtitleList::followsPlayback()
{
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    QCOMPARE(model->rowCount(), 300);
    QSignalSpy follow(model.get(), &SubtitleListModel::followRequested);
    // 50.5 s divided by 5 s per sentence falls into sentence 10, which started at 50 s.
    rig->at(50'500); // sentence 10
    QCOMPARE(model->anchorRowOrMinus(), 10);
    QCOMPARE(follow.size(), 1);
    QCOMPARE(follow.last().at(0).toInt(), 10);
    QCOMPARE(model->data(model->index(10), SubtitleListModel::CurrentRole).toBool(), true);
    QCOMPARE(model->data(model->index(9), SubtitleListModel::RowStateRole).toInt(), int(RowState::Played));
    QCOMPARE(model->data(model->index(11), SubtitleListModel::RowStateRole).toInt(), int(RowState::Upcoming));
    // The label shows the sentence's start, 50 s, not the playback position of 50.5 s.
    QCOMPARE(model->data(model->index(10), SubtitleListModel::TimeLabelRole).toString(), u"0:50"_s);
    // 1234 s / 5 s is 246.8, so this is sentence 246, and a jump is followed like a step.
    rig->at(1'234'000); // sentence 246
    QCOMPARE(follow.last().at(0).toInt(), 246);
    QCOMPARE(model->initialRow(), 246);
    // A hidden list asks for nothing and tells the view nothing: not the rows, not the word.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy rows(model.get(), &SubtitleListModel::rowsChanged);
    QSignalSpy word(model.get(), &SubtitleListModel::currentWordIndexChanged);
    model->setShown(false);
    rig->at(1'240'000);
    rig->at(1'250'500); // sentence 250
    // Both requests date from before hiding.
    QCOMPARE(follow.size(), 2);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(rows.size(), 0);
    QCOMPARE(word.size(), 0);
    // While hidden the model keeps answering with the state from before. If data moved on without
    // a dataChanged, the view's copy would no longer match it.
    QCOMPARE(model->data(model->index(246), SubtitleListModel::CurrentRole).toBool(), true);
    // Shown again: at once where playback is, with one follow there and no passed row lingering.
    model->setShown(true);
    QCOMPARE(follow.size(), 3);
    QCOMPARE(follow.last().at(0).toInt(), 250);
    QCOMPARE(model->anchorRowOrMinus(), 250);
    // Showing is a catch-up, not a step, so row 246 does not stay behind with its actions.
    QCOMPARE(model->lingerIndexOrMinus(), -1);
    QCOMPARE(model->data(model->index(250), SubtitleListModel::CurrentRole).toBool(), true);
    QCOMPARE(model->data(model->index(246), SubtitleListModel::RowStateRole).toInt(), int(RowState::Played));
    // The word index is signalled once for the whole hidden stretch, not once per move.
    QCOMPARE(word.size(), 1);
    // Hidden and shown with nothing played in between: nothing to catch up.
    model->setShown(false);
    model->setShown(true);
    // The position is the same as at the last follow, so showing the list does not scroll it
    // again.
    QCOMPARE(follow.size(), 3);
}

void TestSubtitleList::rowUpdatesReachTheView_data()
{
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QList<int>>("positions"); // ms; -1: the linger runs out; -2 hides, -3 shows
    QTest::addColumn<int>("maxRows"); // the most rows one move may refresh; 0: any
    // Three rows are enough for one step. From 5'500 to 10'500 row 0 stops lingering, row 1 starts
    // to linger and row 2 becomes current. 14'500 is still sentence 2.
    QTest::newRow("steps") << false << QList<int> { 500, 5'500, 10'500, 14'500, -1, 15'500, 20'500 } << 3;
    // A jump changes the state of the rows it passes over, so no limit is set here.
    QTest::newRow("jumps") << false << QList<int> { 50'500, 1'200'000, 1'205'500, 20'500, 25'500, -1, 500 }
                           << 0;
    // Played 60.5 s is transcript 30.5 s, sentence 6, and 65.5 s is sentence 7. Then 120 s lies in
    // the second break, 161 s is sentence 32, 166 s is sentence 33, and 10 s is back in the
    // opening ads.
    QTest::newRow("ad break") << true << QList<int> { 60'500, 65'500, 120'000, 161'000, 166'000, -1, 10'000 }
                              << 0;
    // Behind another page: nothing moves while hidden, one catch-up on showing (a linger that ran
    // out while hidden included).
    QTest::newRow("hidden") << false
                            << QList<int> { 500, 5'500, -2, 10'500, -1, 300'500, 305'500, -3, 310'500 } << 0;
    // The break is entered and left while hidden, so the catch-up has to bridge both changes. At
    // the end a linger runs out behind the page and must be gone on showing.
    QTest::newRow("hidden over an ad break")
        << true << QList<int> { 60'500, -2, 65'500, 120'000, 161'000, -3, 166'000, -2, -1, -3 } << 0;
}

// A view keeps what dataChanged told it; after every move it must still match the model.
void TestSubtitleList::rowUpdatesReachTheView()
{
    QFETCH(bool, cut);
    QFETCH(QList<int>, positions);
    QFETCH(int, maxRows);
    if (cut)
        rig->matchResults = { cutAlignment() };
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    if (cut) {
        // The played audio is 30 s longer than the transcript's 1'500'000 ms, which matches the
        // ads at the start.
        rig->engine()->emitDuration(1'530'000);
        rig->engine()->emitProgress(1.0);
        // The alignment arrives through the event loop. Waiting for it here keeps its change of
        // rows out of the moves tested below.
        QTRY_COMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    }
    // The roles that can change with playback, plus the time label. A role missing from this list
    // is neither mirrored nor compared.
    const QList<int> roles
        = { SubtitleListModel::RowStateRole, SubtitleListModel::CurrentRole, SubtitleListModel::LingeringRole,
              SubtitleListModel::HasActionsRole, SubtitleListModel::TimeLabelRole };
    // Stands in for a view's delegates: one map of role to value for each row.
    QList<QHash<int, QVariant>> view;
    // Reads the rows afresh, as a view does after a model reset, when the old row numbers mean
    // nothing.
    auto reload = [&] {
        view.clear();
        for (int row = 0; row < model->rowCount(); ++row) {
            QHash<int, QVariant> values;
            for (int role : roles)
                values[role] = model->data(model->index(row), role);
            view << values;
        }
    };
    // The first fill has to be made by hand: a reset from before the connections below went
    // unheard.
    reload();
    int refreshed = 0;
    connect(model.get(), &QAbstractItemModel::modelReset, this, reload);
    // The lambda reads just the announced rows and roles. A change that the model fails to
    // announce stays stale in view and is caught by the comparison after the move.
    connect(model.get(), &QAbstractItemModel::dataChanged, this,
        [&](const QModelIndex &from, const QModelIndex &to, const QList<int> &changed) {
            // The range includes both ends, so rows 3 to 5 count as 3. Rows announced twice in one
            // move count twice.
            refreshed += to.row() - from.row() + 1;
            for (int row = from.row(); row <= to.row(); ++row)
                for (int role : roles)
                    if (changed.isEmpty() || changed.contains(role))
                        view[row][role] = model->data(model->index(row), role);
        });
    bool hidden = false;
    for (int at : positions) {
        // Counted anew for each move, since the limit holds for one move and not for the sum.
        refreshed = 0;
        // The markers -2 and -3 have to be tested before the plain negative check, which would
        // take them for the end of a linger.
        if (at == -2 || at == -3) {
            hidden = at == -2;
            model->setShown(!hidden);
        } else if (at < 0) {
            // Moves the fake clock by the full linger time, so an active linger ends without real
            // waiting.
            ticker->advance(SubtitleListRules::lingerMs);
        } else {
            rig->at(at);
        }
        // Hidden means silent, even when the linger runs out or a break begins.
        if (hidden)
            QVERIFY2(refreshed == 0,
                qPrintable(u"%1 rows refreshed while hidden, after %2"_s.arg(refreshed).arg(at)));
        // This comparison also runs while hidden, so the model must go on giving the values that
        // the view last heard.
        for (int row = 0; row < model->rowCount(); ++row)
            for (int role : roles)
                QVERIFY2(view[row][role] == model->data(model->index(row), role),
                    qPrintable(u"row %1, role %2, after %3"_s.arg(row).arg(role).arg(at)));
        if (maxRows > 0)
            QVERIFY2(refreshed <= maxRows, qPrintable(u"%1 rows after %2"_s.arg(refreshed).arg(at)));
    }
}

// Sentences change by moving the engine and time passes by advancing the fake ticker, so the
// linger can be checked to the millisecond.
void TestSubtitleList::passedRowLingers()
{
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    rig->at(50'500);
    QCOMPARE(model->lingerIndexOrMinus(), -1); // from none: no linger
    rig->at(55'500); // on to sentence 11
    QCOMPARE(model->lingerIndexOrMinus(), 10);
    // Both the lingering row and the current one offer actions, so a button pressed just as the
    // sentence changes is still there.
    QVERIFY(model->data(model->index(10), SubtitleListModel::HasActionsRole).toBool());
    QVERIFY(model->data(model->index(10), SubtitleListModel::LingeringRole).toBool());
    QVERIFY(model->data(model->index(11), SubtitleListModel::HasActionsRole).toBool());
    QVERIFY(!model->data(model->index(9), SubtitleListModel::HasActionsRole).toBool());
    ticker->advance(2'000);
    // The restart gives the full time again. 2'000 + 2'499 ms have passed since the step, but just
    // 2'499 since the press, so the row is still there; one more millisecond ends it.
    model->restartLinger(); // a press on the lingering bar
    ticker->advance(2'499);
    QCOMPARE(model->lingerIndexOrMinus(), 10);
    ticker->advance(1);
    QCOMPARE(model->lingerIndexOrMinus(), -1);
    QVERIFY(!model->data(model->index(10), SubtitleListModel::HasActionsRole).toBool());

    // A seek (a jump) and a step back leave nothing behind.
    rig->at(60'500);
    QCOMPARE(model->lingerIndexOrMinus(), 11);
    // From sentence 12 to 40: the jump also ends the linger of 11 that was still running.
    rig->at(200'500);
    QCOMPARE(model->lingerIndexOrMinus(), -1);
    rig->at(205'500);
    QCOMPARE(model->lingerIndexOrMinus(), 40);
    // Back from 41 to 40. Sentence 40 was the lingering row and becomes current again, so it must
    // not be both.
    rig->at(200'500);
    QCOMPARE(model->lingerIndexOrMinus(), -1);
    // The ticker is stopped with the linger and does not keep running for nothing.
    QVERIFY(!ticker->isActive());
}

// Checks who moved the list: the flag for the list's own scrolling is raised around it, and a
// scroll reported meanwhile leaves following on.
void TestSubtitleList::handScrollPausesFollow()
{
    SubtitleController::Dependencies d = rig->dependencies();
    // The delay is changed before create, which takes the dependencies over.
    d.autoFollowDelayMs = 50;
    rig->create(std::move(d));
    QVERIFY(rig->play());
    rig->engine()->emitState(AudioEngineState::Ready);
    auto model = makeModel();
    QSignalSpy follow(model.get(), &SubtitleListModel::followRequested);
    // The list's own follow scroll is not a hand scroll.
    model->setProgrammaticScroll(true);
    model->handScrolled();
    QVERIFY(model->autoFollow());
    model->setProgrammaticScroll(false);
    model->handScrolled();
    QVERIFY(!model->autoFollow());
    rig->at(50'500);
    QCOMPARE(follow.size(), 0); // no follow while paused
    // The anchor moves on while following is paused; just the scroll request is held back. That
    // way the right row is known when following resumes.
    QCOMPARE(model->anchorRowOrMinus(), 10);
    // Not playing: it stays off until a row is tapped.
    QTest::qWait(0);
    QVERIFY(!model->autoFollow());
    // The tap does two things: it moves playback to the row's sentence and turns following on
    // again.
    model->tapRow(20);
    QVERIFY(model->autoFollow());
    QCOMPARE(rig->controller->currentIndexOrMinus(), 20);
    // The number of requests is left open, as the tap both moves and resumes. What counts is that
    // the last one names the tapped row.
    QVERIFY(follow.size() >= 1);
    QCOMPARE(follow.last().at(0).toInt(), 20);
}

// Follows one cut through the alignment, the rows and playback. The break's sentences have no
// rows, so from there on row and sentence index differ by 18.
void TestSubtitleList::adBreakRowsHidden()
{
    rig->matchResults = { cutAlignment() };
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    rig->engine()->emitDuration(1'530'000);
    rig->engine()->emitProgress(1.0);
    QTRY_COMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    const QList<SubtitleAdBreak> breaks = rig->controller->adBreaks();
    QCOMPARE(breaks.size(), 2);
    // Transcript 70..160 s never plays: sentences 14..31 have no rows.
    QCOMPARE(breaks[1].firstSentence, 14);
    QCOMPARE(breaks[1].endSentence, 32);
    QCOMPARE(model->rowCount(), 300 - 18);
    QCOMPARE(model->data(model->index(13), SubtitleListModel::SentenceIndexRole).toInt(), 13);
    // Row 14 holds sentence 32: 14 rows before the break, then the first sentence after it.
    QCOMPARE(model->data(model->index(14), SubtitleListModel::SentenceIndexRole).toInt(), 32);
    // A sentence in the middle of the break has no row, which is reported as -1.
    QCOMPARE(model->rowOfSentence(20), -1);

    QSignalSpy follow(model.get(), &SubtitleListModel::followRequested);
    rig->at(120'000); // inside the break
    // Break 0 is the 30 s of ads at the start, so the cut is break 1.
    QCOMPARE(rig->controller->currentAdBreakOrMinus(), 1);
    // Inside the break the list rests on the row that comes next, so it is already in place when
    // speech returns.
    QCOMPARE(model->anchorRowOrMinus(), 14);
    QCOMPARE(follow.last().at(0).toInt(), 14);
    // The anchor is merely a place to scroll to: neither row 14 nor its neighbours are marked as
    // current.
    for (int row : { 12, 13, 14, 15 })
        QVERIFY(!model->data(model->index(row), SubtitleListModel::CurrentRole).toBool());
    QCOMPARE(model->data(model->index(13), SubtitleListModel::RowStateRole).toInt(), int(RowState::Played));
    QCOMPARE(model->data(model->index(14), SubtitleListModel::RowStateRole).toInt(), int(RowState::Upcoming));
    rig->at(161'000); // transcript 161 s: sentence 32, the first row after the break
    QCOMPARE(rig->controller->currentIndexOrMinus(), 32);
    QVERIFY(model->data(model->index(14), SubtitleListModel::CurrentRole).toBool());
    // 32 * 5 s is 160 s, which reads 2:40.
    QCOMPARE(model->data(model->index(14), SubtitleListModel::TimeLabelRole).toString(), u"2:40"_s);
    QCOMPARE(model->lingerIndexOrMinus(), -1); // coming out of a break is no step
}

// A tap on a word goes from the model to the dictionary with its sentence, episode and place. The
// request carries a callback that leads on to the explanation, and both ends are recorded by the
// lambdas in makeModel.
void TestSubtitleList::wordTapReachesDictionary()
{
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    QVERIFY(model->wordLookupEnabled());
    QObject context;
    model->lookupWord(&context, 7, u"two"_s, QPointF(120, 340));
    QCOMPARE(lookups.size(), 1);
    // A reference into lookups: it must not be used after another lookup is appended, as the list
    // may move its items.
    const DictionaryLookupRequest &r = lookups.first().second;
    QCOMPARE(lookups.first().first, &context);
    QCOMPARE(r.word, u"two"_s);
    QVERIFY(r.sentence);
    QCOMPARE(r.sentence->text, u"sentence 7"_s);
    // Sentence 7 starts at 7 * 5 s.
    QCOMPARE(r.sentence->startMs, 35'000);
    QCOMPARE(r.episodeId.value_or(QString()), u"ep1"_s);
    QCOMPARE(r.anchor.value_or(QPointF()), QPointF(120, 340));
    // The card's explain action explains this word in this sentence.
    QVERIFY(r.onExplain);
    r.onExplain();
    QCOMPARE(explained.size(), 1);
    QCOMPARE(explained.first().target, ExplainTarget::Word);
    QCOMPARE(explained.first().targetText, u"two"_s);
    // Sentences 4, 5 and 6, so the callback takes its context from the transcript as the row
    // action does.
    QCOMPARE(explained.first().before.size(), 3);
    // Out of range: nothing.
    model->lookupWord(&context, 300, u"x"_s, {});
    QCOMPARE(lookups.size(), 1);
}

// A line with a selection: what the coordinator clears.
class FakeLine : public QObject {
    Q_OBJECT
public:
    int cleared = 0;
    // The coordinator cannot know this class, so the method has to be reachable by name through
    // the meta-object; Q_INVOKABLE puts it there.
    Q_INVOKABLE void clearSelection() { ++cleared; }
};

// At most one line holds a selection. While there is one, the next tap on a word or row is used up
// by closing it, and the same tap made again does its work.
void TestSubtitleList::selectionTapOnlyCloses()
{
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    SubtitleSelectionCoordinator *selection = model->selection();
    FakeLine a, b;
    selection->activate(&a);
    selection->activate(&b); // a second line's selection clears the first
    QCOMPARE(a.cleared, 1);
    QCOMPARE(b.cleared, 0);
    // The late release of a line that already lost its place must not drop the selection of b.
    selection->release(&a); // not active: changes nothing
    QVERIFY(selection->hasSelection());
    // This tap closes the selection of b; the same call below finds none and reaches the
    // dictionary.
    model->lookupWord(&b, 3, u"one"_s, {});
    QVERIFY(lookups.isEmpty());
    QCOMPARE(b.cleared, 1);
    model->lookupWord(&b, 3, u"one"_s, {});
    QCOMPARE(lookups.size(), 1);
    selection->activate(&a);
    // Taken before the tap, so that the check does not depend on where playback starts.
    const int before = rig->controller->currentIndexOrMinus();
    model->tapRow(5);
    QCOMPARE(rig->controller->currentIndexOrMinus(), before); // the tap only closed the selection
    QCOMPARE(a.cleared, 2);
    model->tapRow(5);
    QCOMPARE(rig->controller->currentIndexOrMinus(), 5);
    // The ends are trimmed, the double blank becomes one and the exclamation mark is dropped. A
    // usable selection comes back under word, a refused one gives a message key instead.
    QCOMPARE(SubtitleSelectionCoordinator::lookupSelection(u"  Hello  world! "_s).value(u"word"_s).toString(),
        u"Hello world"_s);
    QCOMPARE(SubtitleSelectionCoordinator::lookupSelection(u"你好"_s).value(u"key"_s).toString(),
        u"detailLookup.invalid"_s);
    QCOMPARE(SubtitleSelectionCoordinator::lookupSelection(QString(70, u'a')).value(u"key"_s).toString(),
        u"detailLookup.tooLong"_s);
}

// The row actions work on the current sentence or on an index that is passed in. An index out of
// range is answered with false by copySentence.
void TestSubtitleList::rowActions()
{
    rig->create();
    QVERIFY(rig->play());
    auto model = makeModel();
    rig->at(50'500);
    model->toggleLoop();
    QCOMPARE(model->loopSentenceIndex(), 10);
    // The same call switches the loop off again while sentence 10 is still current.
    model->toggleLoop();
    QCOMPARE(model->loopSentenceIndex(), -1);
    QVERIFY(model->copySentence(10));
    QCOMPARE(clipboard, QStringList { u"sentence 10"_s });
    QVERIFY(!model->copySentence(300));
    QVERIFY(model->explainAvailable());
    // A null context is enough here, since the lambda in makeModel ignores it.
    model->explainSentence(nullptr, 10);
    QCOMPARE(explained.size(), 1);
    QCOMPARE(explained.first().sentence, u"sentence 10"_s);
    QCOMPARE(explained.first().target, ExplainTarget::Sentence);
    // Without a note feature there is no note action.
    QVERIFY(!model->noteAvailable());
    // Without an explanation sheet neither.
    SubtitleListModel::Dependencies bare;
    bare.controller = rig->controller.get();
    SubtitleListModel plain(std::move(bare));
    QVERIFY(!plain.explainAvailable());
    QVERIFY(!plain.wordLookupEnabled());
}

// Submitting needs a from text that is not blank and a to text that differs from it.
void TestSubtitleList::correctionSubmitRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("equal") << u"teh"_s << u"teh"_s << false;
    QTest::newRow("changed") << u"teh"_s << u"the"_s << true;
    QTest::newRow("empty from") << QString() << u"the"_s << false;
    QTest::newRow("blank from") << u"   "_s << u"the"_s << false;
    // The two texts are compared as typed, without trimming, so removing a blank counts as a
    // correction.
    QTest::newRow("trailing blank differs") << u"teh "_s << u"teh"_s << true;
    // An empty replacement is allowed: it takes the wrong text out of the line.
    QTest::newRow("empty to") << u"teh"_s << QString() << true;
}

void TestSubtitleList::correctionSubmitRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, enabled);
    SubtitleCorrectionSheetController sheet;
    // The initial text is trimmed and fills both fields. They are equal then, so nothing can be
    // submitted until one is edited.
    sheet.setInitialText(u"  teh  "_s);
    QCOMPARE(sheet.from(), u"teh"_s);
    QCOMPARE(sheet.to(), u"teh"_s);
    QVERIFY(!sheet.canSubmit());
    QCOMPARE(sheet.scope(), 0);
    sheet.setFrom(from);
    sheet.setTo(to);
    QCOMPARE(sheet.canSubmit(), enabled);
}

// One sheet goes through two failures and a success against the fake backend, with its fields kept
// in between. So a retry sends what was typed the first time.
void TestSubtitleList::correctionSubmit()
{
    // An empty list of corrections, so the transcript's lines stay as they were served.
    rig->api.backend->on("GET", "/api/v1/podcast/corrections", FakeBackend::Reply::envelope(QJsonArray {}));
    SubtitleController::Dependencies d = rig->dependencies();
    auto *corrections = new PodcastCorrectionApi(rig->api.client.get(), rig->controller.get());
    d.sendCorrection = [corrections](PodcastCorrectionApi::Submission s) {
        return corrections->submitCorrection(std::move(s));
    };
    d.loadCorrections = [corrections](QString show, QString guid) {
        return corrections->listCorrections(std::move(show), std::move(guid));
    };
    rig->create(std::move(d));
    // The lambdas hold a bare pointer. As a child of the new controller the object is deleted with
    // it and not before.
    corrections->setParent(rig->controller.get());
    QVERIFY(rig->play());

    SubtitleCorrectionSheetController sheet;
    sheet.setController(rig->controller.get());
    sheet.setSentenceIndex(3);
    sheet.setInitialText(u"sentence"_s);
    // The line comes from the controller by the sentence index, while the initial text is just the
    // part to correct.
    QCOMPARE(sheet.lineText(), u"sentence 3"_s);
    sheet.setTo(u"line"_s);
    sheet.setScope(1);

    // Rate limited: its own notice, the fields stay, the button comes back.
    rig->api.backend->on(
        "POST", "/api/v1/podcast/corrections", FakeBackend::Reply::error(429, 9122, u"slow down"_s));
    QSignalSpy failed(&sheet, &SubtitleCorrectionSheetController::failed);
    QSignalSpy submitted(&sheet, &SubtitleCorrectionSheetController::submitted);
    sheet.submit();
    // submit returns before the reply is in, so the sheet is busy now. canSubmit is false
    // meanwhile, which keeps a second press from sending the correction twice.
    QVERIFY(sheet.submitting());
    QVERIFY(!sheet.canSubmit());
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.last().at(0).toString(), u"subtitleCorrection.rateLimited"_s);
    QVERIFY(!sheet.submitting());
    QCOMPARE(sheet.to(), u"line"_s);

    // Other errors give the general notice; the rate limit above has one of its own.
    rig->api.backend->on("POST", "/api/v1/podcast/corrections", FakeBackend::Reply::error(500, 1, u"x"_s));
    sheet.submit();
    QTRY_COMPARE(failed.size(), 2);
    QCOMPARE(failed.last().at(0).toString(), u"subtitleCorrection.failed"_s);

    rig->api.backend->on("POST", "/api/v1/podcast/corrections", FakeBackend::Reply::envelope());
    sheet.submit();
    QTRY_COMPARE(submitted.size(), 1);
    QVERIFY(sheet.submitting()); // the sheet goes away
    const auto posts = rig->api.backend->requests("POST", "/api/v1/podcast/corrections");
    // back() is the latest request, the one that succeeded.
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(posts.back().body)).object();
    // k carries the text to replace and v the replacement. Scope 1 is sent as the word episode,
    // and seg_idx is the sentence index.
    QCOMPARE(body.value(u"k"_s).toString(), u"sentence"_s);
    QCOMPARE(body.value(u"v"_s).toString(), u"line"_s);
    QCOMPARE(body.value(u"scope"_s).toString(), u"episode"_s);
    QCOMPARE(body.value(u"seg_idx"_s).toInt(), 3);

    // The translation has no language here: the controller refuses, which is a failure.
    SubtitleCorrectionSheetController translation;
    translation.setController(rig->controller.get());
    translation.setSentenceIndex(3);
    translation.setIsOrigin(false);
    translation.setInitialText(u"x"_s);
    translation.setTo(u"y"_s);
    QSignalSpy refused(&translation, &SubtitleCorrectionSheetController::failed);
    // The refusal comes through the same failed signal as an error from the backend, so the sheet
    // needs no separate path for it.
    translation.submit();
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.last().at(0).toString(), u"subtitleCorrection.failed"_s);
}

QTEST_MAIN(TestSubtitleList)
#include "tst_subtitle_list.moc"

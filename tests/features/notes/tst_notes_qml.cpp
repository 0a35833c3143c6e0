// MERLOWAVE_TEST_NEEDS_X11
// A line saved as a note under real mouse and key events: the subtitle row's save action and
// its annotation dialog, the saved mark, the note in the notes list, its detail, the annotation
// edit and the jump to its moment, over the real subtitle list, note controller and note API
// against the fake backend.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/notes/note_controller.h"
#include "features/notes/note_save_flow.h"
#include "features/notes/notes_screens.h"
#include "features/subtitle/subtitle_list_model.h"
#include "qml_fixture.h"
#include "services/subtitle/subtitle_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <mutex>

using namespace Qt::StringLiterals;
using TestSupport::findItem;

// Both halves stay in view at once, so a line saved above appears in the notes list below without
// any navigation. The model comes in through "injected".
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    property SubtitleListModel injected
    SubtitleList {
        objectName: "list"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: parent.height / 2
        listModel: parent.injected
        mode: 0
    }
    NotesListPage {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: parent.height / 2
        bottomPadding: 0
    }
}
)";

// The backend's notes: create, list (all, or one episode's), change the annotation.
struct NoteStore {
    // Each handler holds this lock for its whole run, so a request sees the notes either before or
    // after another one's change.
    std::mutex mutex;
    // Newest first, because creating a note prepends it.
    QJsonArray notes;

    // The handlers capture this, so the store has to stay in place while the backend can still
    // call them.
    void serve(FakeBackend &backend)
    {
        backend.on("GET", "/api/v1/podcast/notes", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            QJsonArray items;
            // A missing episode_id reads as an empty string and selects all notes. The answer has
            // no next_cursor, so one page is the whole listing.
            const QString episode = QString::fromStdString(req.param("episode_id"));
            for (const QJsonValue &n : notes)
                if (episode.isEmpty() || n.toObject().value(u"episode_id"_s).toString() == episode)
                    items.append(n);
            return FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, items } });
        });
        backend.on("POST", "/api/v1/podcast/notes", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            // The stored note starts as the request's own body, so the annotation comes back
            // exactly as the app sent it.
            QJsonObject note = req.json();
            // Numbered from the count before the insert: the first note becomes n1, the id that
            // the item names in the test rely on.
            note.insert(u"id"_s, u"n%1"_s.arg(notes.size() + 1));
            note.insert(u"episode_title"_s, u"Episode one"_s);
            note.insert(u"rss_guid"_s, u"g1"_s);
            note.insert(u"audio_url"_s, u"http://127.0.0.1:9/a.mp3"_s);
            notes.prepend(note);
            return FakeBackend::Reply::envelope(QJsonObject { { u"note"_s, note } });
        });
        backend.onPrefix("PATCH", "/api/v1/podcast/notes/", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            // Takes the last part of the path: ".../notes/n1" gives "n1".
            const QString id = QString::fromStdString(req.path).section(u'/', -1);
            for (qsizetype i = 0; i < notes.size(); ++i) {
                // toObject returns a copy, so the changed note has to be written back into the
                // array.
                QJsonObject n = notes[i].toObject();
                if (n.value(u"id"_s).toString() == id) {
                    n.insert(u"annotation"_s, req.json().value(u"annotation"_s));
                    notes[i] = n;
                }
            }
            // An unknown id changes nothing and still gets a success answer.
            return FakeBackend::Reply::envelope(QJsonObject());
        });
        backend.onPrefix("DELETE", "/api/v1/podcast/notes/", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            const QString id = QString::fromStdString(req.path).section(u'/', -1);
            for (qsizetype i = 0; i < notes.size(); ++i)
                if (notes[i].toObject().value(u"id"_s).toString() == id) {
                    // Removing shifts the later entries down, so the loop stops right here.
                    notes.removeAt(i);
                    break;
                }
            return FakeBackend::Reply::envelope(QJsonObject());
        });
        // The prefix ends in a slash, which keeps it apart from the plain list path. The note is
        // the data itself here, not nested under "note" as in the create answer.
        backend.onPrefix("GET", "/api/v1/podcast/notes/", [this](const FakeBackend::Request &req) {
            std::lock_guard lock(mutex);
            const QString id = QString::fromStdString(req.path).section(u'/', -1);
            for (const QJsonValue &n : notes)
                if (n.toObject().value(u"id"_s).toString() == id)
                    return FakeBackend::Reply::envelope(n.toObject());
            return FakeBackend::Reply::error(404, 404, u"none"_s);
        });
    }
};

// One long scenario instead of separate tests, since each step needs what the step before left:
// the note is saved, refused a second time, opened, edited, jumped to and deleted.
class TestNotesQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<SubtitleRig::Rig> m_rig;
    NoteStore m_backendNotes;
    std::unique_ptr<PodcastNoteApi> m_api;
    std::unique_ptr<NoteController> m_notes;
    std::unique_ptr<NotesScreens> m_screens;
    std::unique_ptr<SubtitleListModel> m_model;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // Message keys in the order the save flow reported them. They pile up over the test, so a
    // second message shows as a size of two.
    QStringList m_notices;
    // The positions, in milliseconds, that the notes screens asked to play from.
    QList<qint64> m_jumps;

    // Also finds items that are hidden. Use shown() to test what the user can see.
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    // Null for a missing item as well as a hidden one, so one QTRY_VERIFY can wait for an item to
    // appear or to go away.
    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible() ? found : nullptr;
    }
    // Names such as "row-note" repeat from row to row, so the search starts inside the row of the
    // given sentence.
    QQuickItem *shownIn(int sentence, const QString &name) const
    {
        QQuickItem *found = findItem(item(u"subtitle-row-%1"_s.arg(sentence)), name);
        return found && found->isVisible() ? found : nullptr;
    }
    // Keys go to whichever item has the focus, so callers wait for the field's active focus first.
    // toLatin1 limits the text to Latin-1 characters.
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }
    void click(QQuickItem *target)
    {
        QVERIFY(target);
        // The centre is in the item's own coordinates and the window needs scene coordinates,
        // hence the mapping: an 80 by 40 item at (100, 200) is clicked at (140, 220).
        const QPointF centre(target->width() / 2, target->height() / 2);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, target->mapToScene(centre).toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
    }

    void savesFindsEditsAndJumps()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        QVERIFY(m_rig->start());
        // The backend must be able to answer before the window is shown, because the list page
        // asks for notes at once.
        m_backendNotes.serve(*m_rig->api.backend);
        m_rig->serveTranscript(SubtitleRig::transcript(20));
        m_rig->create();
        QVERIFY(m_rig->play());
        QTRY_VERIFY(m_rig->player->playing());
        m_rig->engine()->emitDuration(200'000);
        // The episode's notes are looked up by this id, so the views are built once it is known.
        QTRY_VERIFY(m_rig->controller->episodeId());

        m_api = std::make_unique<PodcastNoteApi>(m_rig->api.client.get());
        m_notes = std::make_unique<NoteController>(m_api.get());
        // The locator gets a bare pointer without ownership, so it is emptied again before the
        // controller is destroyed.
        ServiceLocator::instance().put<NoteController>(m_notes.get());
        // The notes screens over this test's controller; a jump is recorded, not played.
        m_screens = std::make_unique<NotesScreens>(NotesScreens::Inputs { m_notes.get(), &Gates::signedIn,
            [this](const PodcastNote &, qint64 ms) { m_jumps << ms; }, Gates::translator() });
        NotesScreens::install(m_screens.get());

        SubtitleListModel::Dependencies d;
        d.controller = m_rig->controller.get();
        d.notes = m_notes.get();
        // A QPointer turns null when the controller is deleted, so the stored callback holds no
        // dangling pointer.
        QPointer<NoteController> notes(m_notes.get());
        d.saveNote = [this, notes](QObject *context, ExplainSubject subject) {
            NoteSaveFlow::Hooks hooks;
            // The real annotation dialog stays in use. Just the notification is replaced, to
            // record the message.
            hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            hooks.notify = [this](QObject *, const QString &message) { m_notices << message; };
            NoteSaveFlow::saveSentence(notes, context, std::move(subject), std::move(hooks));
        };
        m_model = std::make_unique<SubtitleListModel>(std::move(d));

        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(800, 900);
        QQmlComponent component(m_engine.get());
        component.setData(fixture, QUrl(u"qrc:/tests/NotesFixture.qml"_s));
        // Initial properties are set before the component completes, so the subtitle list has its
        // model from the start.
        QObject *made = component.createWithInitialProperties(
            { { u"injected"_s, QVariant::fromValue(static_cast<QObject *>(m_model.get())) } });
        QVERIFY2(made, qPrintable(component.errorString()));
        m_root.reset(qobject_cast<QQuickItem *>(made));
        // This sets the visual parent without passing ownership. m_root still owns the item and is
        // released before the window.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(QSizeF(800, 900));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The list page loads at once; the subtitle list loads the episode's notes.
        QTRY_VERIFY(m_notes->loaded());
        // The saved marks depend on the loaded episode: until then a line does not count as saved.
        QTRY_VERIFY(m_notes->episodeLoaded(u"ep1"_s));
        QTRY_VERIFY(shown(u"notes-empty"_s));

        // Save line 3 with an annotation.
        m_rig->at(15'500);
        QTRY_VERIFY(shownIn(3, u"row-note"_s));
        // The same item is kept for the checks after the save, so its icon has to change in place.
        QQuickItem *note = shownIn(3, u"row-note"_s);
        QCOMPARE(note->property("iconName").toString(), u"bookmark"_s);
        click(note);
        QTRY_VERIFY(shown(u"note-annotation-field"_s));
        QTRY_VERIFY(item(u"note-annotation-field"_s)->hasActiveFocus());
        // The outer spaces show where trimming happens: the field keeps them, while the request
        // carries "first try".
        type(u"  first try  "_s);
        // Tab leaves the field for Cancel, then Save, which Return presses; no tab is typed.
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QTRY_VERIFY(item(u"note-save-cancel"_s)->hasActiveFocus());
        QCOMPARE(item(u"note-annotation-field"_s)->property("text").toString(), u"  first try  "_s);
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QTRY_VERIFY(item(u"note-save-confirm"_s)->hasActiveFocus());
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        // Comparing the whole list also shows that no other message came before this one.
        QTRY_COMPARE(m_notices, QStringList { u"notes.saved"_s });
        QCOMPARE(m_rig->api.backend->requests("POST", "/api/v1/podcast/notes")
                     .back()
                     .json()
                     .value(u"annotation"_s),
            QJsonValue(u"first try"_s));
        QTRY_COMPARE(note->property("iconName").toString(), u"bookmarkFilled"_s);
        QVERIFY(m_model->isSentenceSaved(3));
        // The neighbouring line shows that the mark belongs to one line, not to the whole episode.
        QVERIFY(!m_model->isSentenceSaved(4));

        // A second save of the same line is refused before any dialog.
        click(note);
        QTRY_COMPARE(m_notices.size(), 2);
        QCOMPARE(m_notices.last(), u"notes.alreadySaved"_s);
        QVERIFY(!shown(u"note-annotation-field"_s));

        // The note leads the notes list; open it.
        QTRY_VERIFY(shown(u"note-n1"_s));
        QVERIFY(!shown(u"notes-empty"_s));
        click(shown(u"note-n1"_s));
        QTRY_VERIFY(shown(u"note-detail-sentence"_s));
        QTRY_COMPARE(shown(u"note-detail-annotation"_s)->property("text").toString(), u"first try"_s);

        // Edit the annotation: the dialog starts with it; the new text reaches list and backend.
        click(shown(u"note-edit-annotation"_s));
        QTRY_VERIFY(shown(u"note-annotation-field"_s));
        QQuickItem *field = item(u"note-annotation-field"_s);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), u"first try"_s);
        // Selects the old text, so typing replaces it. Without this the field would hold both
        // texts.
        QTest::keyClick(m_window.get(), Qt::Key_A, Qt::ControlModifier);
        type(u"better"_s);
        click(shown(u"note-save-confirm"_s));
        QTRY_COMPARE(shown(u"note-detail-annotation"_s)->property("text").toString(), u"better"_s);
        QCOMPARE(m_rig->api.backend->lastRequest().method, std::string("PATCH"));
        // The list and the episode hold the note separately, so both are checked for the new text.
        QCOMPARE(m_notes->notes().first().annotation, u"better"_s);
        QCOMPARE(m_notes->episodeNotes(u"ep1"_s).first().annotation, u"better"_s);

        // Jump: the sheet closes and the episode plays from the line's start.
        click(shown(u"note-detail-jump"_s));
        // The jump goes to the start of the line, 15'000, not to the 15'500 at which it was saved.
        QTRY_COMPARE(m_jumps, QList<qint64> { 15'000 });
        QTRY_VERIFY(!shown(u"note-detail-sentence"_s));

        // A swipe toward the leading side uncovers Delete, which deletes the note.
        QQuickItem *card = shown(u"note-n1"_s);
        QVERIFY(card);
        // Starts at 80% of the width and moves left in ten steps of 4%, ending at 40%. On a card
        // 800 wide at the left edge that is x from 640 to 320 in steps of 32. Small steps let the
        // motion be seen as a drag.
        const QPoint from = card->mapToScene(QPointF(card->width() * 0.8, card->height() / 2)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window.get(), from - QPoint(int(card->width() * 0.04) * step, 0));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, from - QPoint(int(card->width() * 0.4), 0));
        QTRY_VERIFY(shown(u"note-swipe-delete-n1"_s));
        QQuickItem *remove = shown(u"note-swipe-delete-n1"_s);
        // Delete widens as the card slides away. Clicking before it is wide and still could miss,
        // because the click point is computed from its place at that moment.
        QTRY_VERIFY(remove->width() > 100);
        TestSupport::waitUntilStill(remove);
        click(remove);
        QTRY_COMPARE(m_rig->api.backend->requestCount("DELETE", "/api/v1/podcast/notes/n1"), size_t(1));
        QTRY_VERIFY(!shown(u"note-n1"_s));
        QTRY_VERIFY(shown(u"notes-empty"_s));

        // The views go first, then the screens and the model that point to the controller, then
        // the locator's entry. The controller, the API and the rig with its client follow, so
        // nothing outlives what it borrows.
        m_root.reset();
        m_window.reset();
        m_screens.reset();
        m_model.reset();
        ServiceLocator::instance().put<NoteController>(nullptr);
        m_notes.reset();
        m_api.reset();
        m_rig.reset();
    }
};

// Needs a full GUI application, because the test shows a window and sends it mouse and key events.
QTEST_MAIN(TestNotesQml)
#include "tst_notes_qml.moc"

/*
 * Presents the imported dictionaries as rows and passes selection, deletion, language changes and
 * imports to the MDict service. Rows and progress are read from the services on demand; the state
 * kept here is whether the page is shown and one open replace question. An import starts in
 * importFiles or importLink, runs inside announce and ends in notifyDone or reportFailure, which
 * speak only while the page is shown. A file import can pause on the replace question until
 * answerReplace releases it.
 */
#include "features/settings/mdict_rows_controller.h"

#include "services/api/serial_queue.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict_service.h"
#include "services/logger/log.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

// One replace question. The waiting import and the controller share ownership, so it stays valid
// whichever lets go first; the answer stays no unless someone says yes.
struct MdictRowsController::Pending {
    AsyncEvent event;
    bool answer = false;
};

namespace {

// Compares with the same names that definitionLanguage hands out, so a value read from there is
// accepted back. An unknown name gives nullopt, which setLanguage ignores.
std::optional<DefinitionLanguage> languageNamed(const QString &name)
{
    for (DefinitionLanguage l :
        { DefinitionLanguage::original, DefinitionLanguage::target, DefinitionLanguage::bilingual })
        if (definitionLanguageName(l) == name)
            return l;
    return std::nullopt;
}

} // namespace

MdictRowsController::MdictRowsController(
    MdictService *mdict, DictionarySettingsService *settings, QObject *parent)
    : QObject(parent)
    , m_mdict(mdict)
    , m_settings(settings)
{
    if (mdict) {
        connect(mdict, &MdictService::bundlesChanged, this, &MdictRowsController::rowsChanged);
        connect(mdict, &MdictService::loadedChanged, this, &MdictRowsController::rowsChanged);
        // Loading feeds two signals because both the rows and the load state, such as
        // importTappable, depend on it. The importing flag below likewise drives the general state
        // and the progress.
        connect(mdict, &MdictService::loadedChanged, this, &MdictRowsController::changed);
        connect(mdict, &MdictService::importingChanged, this, &MdictRowsController::changed);
        connect(mdict, &MdictService::importingChanged, this, &MdictRowsController::progressChanged);
        connect(mdict, &MdictService::importProgressChanged, this, &MdictRowsController::progressChanged);
        connect(mdict, &MdictService::setAsideChanged, this, &MdictRowsController::showSetAside);
    }
    if (settings) {
        connect(settings, &DictionarySettingsService::sourceChanged, this, &MdictRowsController::rowsChanged);
        connect(
            settings, &DictionarySettingsService::mdictIdChanged, this, &MdictRowsController::rowsChanged);
    }
}

MdictRowsController::~MdictRowsController()
{
    // Releases an import still waiting for its replace answer; with the controller gone, nobody
    // could set its event any more.
    setShown(false);
}

void MdictRowsController::setShown(bool shown)
{
    // Stored before the question is answered, so that an import resumed by that answer already
    // finds the page hidden and shows no notice.
    m_shown = shown;
    // A question nobody can answer any more is a no.
    if (!shown && m_pendingReplace)
        answerReplace(false);
}

void MdictRowsController::showSetAside()
{
    // While the page is hidden the names are not taken from the service, as a notice sent then
    // would go unseen.
    if (!m_mdict || !m_shown || !m_mdict->hasSetAside())
        return;
    const QString path = m_mdict->setAsideDirectory();
    Q_EMIT notice(
        u"mdict.setAside"_s, { { u"name"_s, m_mdict->takeSetAside().join(u", "_s) }, { u"path"_s, path } });
}

QVariantList MdictRowsController::bundles() const
{
    QVariantList out;
    if (!m_mdict)
        return out;
    const bool mdictSource = m_settings && m_settings->source() == DictSource::Mdict;
    // A missing id becomes an empty string. The id alone does not mark a row: with another source
    // active, the remembered bundle is shown unselected.
    const QString selectedId = m_settings ? m_settings->mdictId().value_or(QString()) : QString();
    for (const MdictBundle &b : m_mdict->bundles())
        out.append(QVariantMap { { u"id"_s, b.id }, { u"name"_s, b.name },
            { u"hasResources"_s, b.hasResources() }, { u"selected"_s, mdictSource && b.id == selectedId } });
    return out;
}

bool MdictRowsController::busy() const
{
    return m_mdict && m_mdict->importing();
}

bool MdictRowsController::loadFailed() const
{
    return m_mdict && m_mdict->loadFailed();
}

bool MdictRowsController::importTappable() const
{
    return m_mdict && m_mdict->loaded() && !m_mdict->loadFailed();
}

QString MdictRowsController::importMessage() const
{
    return m_mdict ? m_mdict->importMessage() : QString();
}

int MdictRowsController::importPercent() const
{
    return m_mdict ? percentOf(m_mdict->importProgress()) : -1;
}

// Returns -1 when there is no usable number, which is also what importPercent gives without a
// service. Otherwise 0.5 gives 50 and 1.7 is capped to 100.
int MdictRowsController::percentOf(double progress)
{
    // NaN needs its own test because it compares false with 0, and lround has no defined result
    // for it.
    if (progress < 0 || std::isnan(progress))
        return -1;
    return int(std::lround(std::min(progress, 1.0) * 100.0));
}

bool MdictRowsController::languageRowShown() const
{
    if (!m_mdict || !m_settings || m_settings->source() != DictSource::Mdict)
        return false;
    const std::optional<MdictBundle> b = m_mdict->selectedBundle();
    return b && b->oxford;
}

QString MdictRowsController::definitionLanguage() const
{
    const std::optional<MdictBundle> b = m_mdict ? m_mdict->selectedBundle() : std::nullopt;
    // Without a selected bundle the name of the bilingual setting is returned, so QML still gets a
    // valid one.
    return definitionLanguageName(b ? b->definitionLanguage : DefinitionLanguage::bilingual);
}

// Returns the link in QUrl's own spelling, or an empty string when it is refused. Spaces around a
// pasted link are tolerated, and plain http is not accepted.
QString MdictRowsController::parseLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // No credentials in the link: they would be stored in meta.json and sent to every redirect.
    if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    return url.toString();
}

void MdictRowsController::select(const QString &id)
{
    if (busy() || !m_mdict)
        return;
    // Looked up again by id because the row in QML may be out of date; an id that no longer exists
    // does nothing.
    if (const std::optional<MdictBundle> b = m_mdict->bundleById(id))
        m_mdict->select(*b);
}

void MdictRowsController::deleteBundle(const QString &id)
{
    const std::optional<MdictBundle> bundle = m_mdict ? m_mdict->bundleById(id) : std::nullopt;
    if (!bundle || busy())
        return;
    // Everything the coroutine needs is passed by value into its frame, so the deletion carries on
    // if the controller goes away. A bundle was found, so the service pointer is set when the call
    // starts.
    [](QPointer<MdictRowsController> self, QPointer<MdictService> mdict,
        MdictBundle bundle) -> QCoro::Task<> {
        bool failed = false;
        try {
            co_await mdict->deleteBundle(bundle);
        } catch (const std::exception &e) {
            Log::warning(u"[Mdict] delete failed: "_s + QString::fromUtf8(e.what()));
            failed = true;
        }
        // Only a failure is announced; after a success the row list itself shows the result.
        if (failed && self && self->m_shown)
            Q_EMIT self->notice(u"mdict.deleteFailed"_s, {});
    }(this, m_mdict, *bundle);
}

void MdictRowsController::setLanguage(const QString &name)
{
    const std::optional<DefinitionLanguage> language = languageNamed(name);
    const std::optional<MdictBundle> bundle = m_mdict ? m_mdict->selectedBundle() : std::nullopt;
    if (!language || !bundle || busy())
        return;
    try {
        m_mdict->setLanguage(*bundle, *language);
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] definition language not stored: "_s + QString::fromUtf8(e.what()));
    }
    // Emitted after a failed store too, so that a control which already moved in QML reads the
    // stored language again.
    Q_EMIT rowsChanged();
}

void MdictRowsController::retryLoad()
{
    if (m_mdict && !busy())
        m_mdict->reload();
    Q_EMIT changed();
}

void MdictRowsController::cancelImport()
{
    if (m_mdict)
        m_mdict->cancelImport();
}

void MdictRowsController::answerReplace(bool replace)
{
    // The member is emptied before the event is set, so a second answer finds nothing, and a
    // question asked by the resumed import is not wiped out.
    if (std::shared_ptr<Pending> pending = std::exchange(m_pendingReplace, {})) {
        // Written before the event, because the waiting import reads it as soon as it resumes.
        pending->answer = replace;
        pending->event.set();
    }
}

void MdictRowsController::reportFailure(std::exception_ptr failure)
{
    // Rethrown to sort the failure by type, with the specific types first. A cancelled import
    // stays silent, and an import exception brings its own message key and parameters. Anything
    // else leaves the try block and gets the general notice below.
    try {
        std::rethrow_exception(failure);
    } catch (const MdictImportCancelled &) {
        return;
    } catch (const MdictImportException &e) {
        if (m_shown)
            Q_EMIT notice(e.key(), e.params());
        return;
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] import failed: "_s + QString::fromUtf8(e.what()));
    } catch (...) { }
    if (m_shown)
        Q_EMIT notice(u"mdict.importFailed"_s, {});
}

namespace {

// Runs one import and tells the page how it ended, while the page is there.
QCoro::Task<> announce(QPointer<MdictRowsController> self, QCoro::Task<MdictBundle> running,
    std::function<void(MdictRowsController *, std::exception_ptr)> onFailure)
{
    // Kept beyond the catch block, so that success and failure both pass the same check that the
    // page still exists.
    std::exception_ptr failure;
    try {
        // The task was passed by value and lives in this frame, so the import runs to its end even
        // if the controller is destroyed meanwhile.
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        onFailure(self, failure);
    else
        self->notifyDone();
}

} // namespace

void MdictRowsController::notifyDone()
{
    if (m_shown)
        Q_EMIT notice(u"mdict.done"_s, {});
}

void MdictRowsController::importFiles(const QList<QUrl> &picked, const QString &supplementId)
{
    QList<MdictPickedFile> files;
    // Entries that are not local files are dropped; if none remain, no import starts and no notice
    // appears.
    for (const QUrl &url : picked)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append({ url.toLocalFile(), QFileInfo(url.toLocalFile()).fileName() });
    if (files.isEmpty() || !m_shown || !m_mdict)
        return;
    std::optional<MdictBundle> supplement;
    if (!supplementId.isEmpty()) {
        supplement = m_mdict->bundleById(supplementId);
        // An id was given but its bundle is gone: stopping here keeps the files from being
        // imported as if no supplement had been asked for.
        if (!supplement)
            return;
    }
    QPointer<MdictRowsController> self(this);
    // The import calls this later, perhaps after the controller is gone, hence the weak pointer.
    // After the wait only pending is used, which lives in the coroutine frame; self belongs to the
    // lambda object and is not touched again.
    const FileMdictStore::ConfirmReplace confirm = [self](MdictBundle existing) -> QCoro::Task<bool> {
        if (!self || !self->m_shown)
            co_return false;
        auto pending = std::make_shared<Pending>();
        self->answerReplace(false); // one question at a time
        // Stored before the signal goes out, so a handler that answers immediately finds the
        // question. The line above must come first, or it would answer this new question instead
        // of the old one.
        self->m_pendingReplace = pending;
        Q_EMIT self->replaceRequested(existing.name);
        co_await pending->event;
        co_return pending->answer;
    };
    announce(self, m_mdict->importFiles(files, confirm, supplement),
        [](MdictRowsController *c, std::exception_ptr e) { c->reportFailure(e); });
}

// Gives the link the service still holds as pending, or an empty string when there is none.
QString MdictRowsController::pendingLink() const
{
    const std::optional<QUrl> link = m_mdict ? m_mdict->pendingZipUrl() : std::nullopt;
    return link ? link->toString() : QString();
}

void MdictRowsController::importLink(const QString &link)
{
    const QString parsed = parseLink(link);
    if (parsed.isEmpty() || !m_shown || !m_mdict)
        return;
    // Ends through the same two reports as a file import, but takes no confirm callback, so no
    // replace question is asked from here.
    announce(QPointer<MdictRowsController>(this), m_mdict->importZipUrl(QUrl(parsed)),
        [](MdictRowsController *c, std::exception_ptr e) { c->reportFailure(e); });
}

/*
 * Answers the tab's questions from QML and carries out its actions. The actions that open a page
 * first check that the page resolves to something real, and otherwise do nothing. Words come from
 * the shared holder, so a filter set here is seen by everyone who uses that controller. The two
 * signals only relay changes of the session and of the locale.
 */
#include "features/vocabulary/vocabulary_screens.h"

#include "features/vocabulary/vocabulary_holder.h"
#include "services/auth/auth_controller.h"
#include "services/logger/log.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

using namespace Qt::StringLiterals;

namespace {

// A path counts as existing when it resolves to anything other than the placeholder page.
bool pageExists(const QString &path)
{
    return PageUrls::resolve(path) != PageUrls::placeholder();
}

constexpr int vocabularyTab = 2;

} // namespace

VocabularyScreens::VocabularyScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    if (m_in.auth)
        connect(m_in.auth, &AuthController::sessionChanged, this, &VocabularyScreens::signedInChanged);
    if (auto *l = LocalizationService::instance())
        connect(l, &LocalizationService::currentLocaleChanged, this, &VocabularyScreens::localeChanged);
}

VocabularyScreens *VocabularyScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<VocabularyScreens>::forEngine();
}

void VocabularyScreens::install(VocabularyScreens *screens)
{
    BuiltScreens<VocabularyScreens>::install(screens);
}

VocabularyScreens *VocabularyScreens::installed()
{
    return BuiltScreens<VocabularyScreens>::installed();
}

VocabularyController *VocabularyScreens::controller() const
{
    return m_in.vocabulary ? m_in.vocabulary->controller() : nullptr;
}

bool VocabularyScreens::signedIn() const
{
    // Without a callback the user counts as signed out.
    return m_in.signedIn && m_in.signedIn();
}

QString VocabularyScreens::notesListUrl()
{
    const QString path = u"features/notes/NotesListPage.qml"_s;
    return pageExists(path) ? PageUrls::resolve(path).toString() : QString();
}

bool VocabularyScreens::reviewAvailable()
{
    return pageExists(u"features/review/ReviewPage.qml"_s);
}

bool VocabularyScreens::listAvailable()
{
    return pageExists(u"features/vocabulary/VocabListPage.qml"_s);
}

QStringList VocabularyScreens::narrowWeekdays() const
{
    const QLocale locale = m_in.translate.currentLocale();
    QStringList names;
    // Qt numbers the days from 1 for Monday to 7 for Sunday, so starting at 7 puts Sunday first: S
    // M T W T F S in English.
    for (int d : { 7, 1, 2, 3, 4, 5, 6 })
        names.append(locale.dayName(d, QLocale::NarrowFormat));
    return names;
}

void VocabularyScreens::requireLogin() const
{
    // The returned task is not awaited, so QML gets control back without the outcome.
    if (m_in.requireLogin)
        m_in.requireLogin();
}

void VocabularyScreens::openReview() const
{
    if (!reviewAvailable())
        return;
    AppNav::openReview();
}

void VocabularyScreens::openList(int group) const
{
    if (!listAvailable())
        return;
    // The filter goes in before the push, so the page opens on the chosen group. Without a
    // controller the page still opens, unfiltered from here.
    if (VocabularyController *vocabulary = controller())
        vocabulary->setGroupFilter(VocabGroups::fromInt(group));
    // A failed push ends in the log instead of throwing into the QML caller.
    try {
        AppNav::pushInTab(u"/vocab-list"_s, vocabularyTab, {}, true);
    } catch (const std::exception &e) {
        Log::warning(u"[Vocabulary] Open the word list failed: "_s + QString::fromUtf8(e.what()));
    }
}

void VocabularyScreens::clearTabPane() const
{
    AppNav::clearTabPane();
}

/*
 * Maps route names to QML files and to the way each page is shown. A root row becomes a NavRoute
 * in AppPages::build, which also runs the binding a feature has installed for that name. A tab row
 * is looked up by nav id and name, and readArgument reduces the caller's arguments to what that
 * row's page accepts. Page paths are relative to src and become qrc URLs through PageUrls, with
 * the placeholder page standing in for a file that the module does not hold.
 */
#include "route_tables.h"

#include "features/show_detail/show_detail_controller.h"
#include "models/episode_detail_arguments.h"
#include "models/feedback_arguments.h"

#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

namespace PageUrls {
// Where qt_add_qml_module puts the "Merlowave" module's files: below qrc:/Merlowave/ by their
// path below src/.
static const QString modulePrefix = u"/Merlowave/"_s;

// Builds the URL without checking it: "features/main/TabRootHost.qml" becomes
// "qrc:/Merlowave/features/main/TabRootHost.qml".
QUrl inModule(const QString &path)
{
    return QUrl(u"qrc"_s + u':' + modulePrefix + path);
}
QUrl resolve(const QString &path)
{
    // QFile reaches resources through a ":/" path while QML takes a "qrc:/" URL, so the same file
    // is spelled in two ways here and in inModule. Both must use the same prefix, or existing
    // pages would resolve to the placeholder.
    if (QFile::exists(u":"_s + modulePrefix + path))
        return inModule(path);
    return placeholder();
}
QUrl placeholder()
{
    return inModule(u"shell/navigation/PlaceholderPage.qml"_s);
}
} // namespace PageUrls

namespace ShellPages {
QUrl tabRoot(int navId)
{
    static const QStringList pages = { u"features/discover/DiscoverPage.qml"_s,
        u"features/vocabulary/VocabularyPage.qml"_s, u"features/settings/SettingsTab.qml"_s };
    // The list order must match the nav ids: id 2 gives index 1, the vocabulary page. An id
    // outside 1 to 3 gives -1 and has to be caught before at(), which asserts on a bad index.
    const int index = NavIds::indexOf(navId);
    if (index < 0)
        return PageUrls::placeholder();
    return PageUrls::resolve(pages.at(index));
}
QUrl detailRoot(int navId)
{
    return PageUrls::resolve(navId == NavIds::discover ? u"features/discover/DiscoverDetailRoot.qml"_s
                                                       : u"components/EmptyPanePlaceholder.qml"_s);
}
QUrl discoverLibraryPage()
{
    return PageUrls::resolve(u"features/library/MineView.qml"_s);
}
QUrl followedShowsPage()
{
    // resolve never returns an empty URL, so a missing file is recognised by comparing with the
    // placeholder and turned into the empty URL that callers test for.
    const QUrl url = PageUrls::resolve(u"features/library/FollowedShowsPage.qml"_s);
    return url == PageUrls::placeholder() ? QUrl() : url;
}
QUrl tabRootHost()
{
    return PageUrls::resolve(u"features/main/TabRootHost.qml"_s);
}
} // namespace ShellPages

namespace AppPages {
using F = NavRoute::Form;
using T = NavRoute::Transition;

const QList<RootRoute> &pages()
{
    static const QList<RootRoute> table = {
        { u"/"_s, u"features/bootstrap/BootstrapPage.qml"_s, F::Page, T::Default, false },
        { u"/home"_s, u"features/main/MainShellPage.qml"_s, F::Page, T::Default, false },
        { u"/onboarding"_s, u"features/onboarding/OnboardingPage.qml"_s, F::Page, T::Default, true },
        { u"/login"_s, u"features/auth/LoginPage.qml"_s, F::ModalFrame, T::Slide, false },
        { u"/otp-verification"_s, u"features/auth/OtpVerificationPage.qml"_s, F::ModalFrame, T::Slide,
            false },
        { u"/phone-link"_s, u"features/auth/PhoneLinkPage.qml"_s, F::ModalFrame, T::Slide, false },
        { u"/settings/profile/avatar"_s, u"features/profile/AvatarEditPage.qml"_s, F::ModalFrame, T::Slide,
            false },
        { u"/settings/profile/avatar/crop"_s, u"features/profile/AvatarCropPage.qml"_s, F::Page, T::Slide,
            false },
        { u"/force-upgrade"_s, u"features/app_version/ForceUpgradePage.qml"_s, F::Page, T::Default, false },
        { u"/discover/nav-edit"_s, u"features/discover/DiscoverNavEditPage.qml"_s, F::ModalFrame, T::Up,
            true },
        { u"/review"_s, u"features/review/ReviewPage.qml"_s, F::ModalFrame, T::Slide, false },
        { u"/vocab"_s, u"features/review/VocabDetailPage.qml"_s, F::Page, T::Slide, false },
        { u"/feedback"_s, u"features/feedback/FeedbackPage.qml"_s, F::ModalFrame, T::Slide, false },
        // Developer route: nothing in the app links to it (tools/route_shot opens it).
        { u"/dev/catalog-elements"_s, u"features/catalog/CatalogGalleryPage.qml"_s, F::Page, T::Slide,
            false },
    };
    return table;
}

// Matches the whole path exactly, so a trailing slash makes a name unknown. The row is returned as
// a copy.
std::optional<RootRoute> find(const QString &path)
{
    for (const auto &r : pages())
        if (r.path == path)
            return r;
    return std::nullopt;
}

// The map is created on first use, so a binding can be installed even while other static objects
// are still being set up.
static QHash<QString, std::function<void(NavRoute *)>> &bindings()
{
    static QHash<QString, std::function<void(NavRoute *)>> b;
    return b;
}

// A second binding for the same path replaces the first. It takes effect only for rows with
// hasBinding set, and only for routes built afterwards.
void setBinding(const QString &path, std::function<void(NavRoute *)> binding)
{
    bindings().insert(path, std::move(binding));
}

// The new route has no parent, so it belongs to the caller until a navigator takes it over.
NavRoute *build(const QString &name, const QVariant &arguments)
{
    const auto spec = find(name);
    if (!spec)
        return nullptr;
    auto *route = new NavRoute(name, arguments);
    route->setPageUrl(PageUrls::resolve(spec->page));
    route->setForm(spec->form);
    route->setTransition(spec->transition);
    // Modal frames let the page beneath show through the dimmed barrier.
    route->setOpaque(spec->form != F::ModalFrame);
    // Takes the file name without its ".qml" ending: "features/auth/LoginPage.qml" gives
    // "LoginPage".
    QVariantMap props { { u"pageName"_s, spec->page.section(u'/', -1).chopped(4) } };
    if (name == u"/otp-verification") {
        const QVariantMap m = arguments.toMap();
        // The property is left out when the key is absent, so the page keeps its own default
        // instead of receiving an empty text.
        if (m.contains(u"phoneNumber"_s))
            props.insert(u"phoneNumber"_s, m.value(u"phoneNumber"_s).toString());
    } else if (name == u"/vocab" && arguments.typeId() == QMetaType::QString) {
        props.insert(u"vocabId"_s, arguments);
    }
    route->setPageProperties(props);
    // Runs last so that the binding sees the finished route and can override its URL, form or
    // properties. A flagged row with no installed binding yields an empty function, which is
    // skipped.
    if (spec->hasBinding) {
        if (auto fn = bindings().value(name))
            fn(route);
    }
    return route;
}
} // namespace AppPages

namespace TabRoutes {
using A = Argument;

const QList<TabRoute> &table()
{
    static const QList<TabRoute> rows = {
        { 0, u"/search"_s, u"features/search/SearchPage.qml"_s, A::None },
        { 0, u"/show/episode-search"_s, u"features/show_detail/ShowEpisodeSearchPage.qml"_s, A::Required },
        // Any tab: a tab's search opens shows in that tab, and a show's pages follow it there.
        { 0, u"/show"_s, u"features/show_detail/ShowDetailPage.qml"_s, A::ShowId },
        { 0, u"/episode"_s, u"features/episode_detail/EpisodeDetailPage.qml"_s, A::EpisodeArguments },
        { 0, u"/author"_s, u"features/author_shows/AuthorShowsPage.qml"_s, A::Author },
        { 1, u"/followed-shows"_s, u"features/library/FollowedShowsPage.qml"_s, A::None },
        { 2, u"/vocab"_s, u"features/review/VocabDetailPage.qml"_s, A::VocabIdText },
        { 2, u"/vocab-list"_s, u"features/vocabulary/VocabListPage.qml"_s, A::None },
        { 2, u"/note"_s, u"features/notes/NoteDetailPage.qml"_s, A::Required },
        { 2, u"/notes"_s, u"features/notes/NotesListPage.qml"_s, A::None },
        { 2, u"/review"_s, u"features/review/ReviewPage.qml"_s, A::None },
        { 3, u"/about"_s, u"features/settings/AboutPage.qml"_s, A::None },
        { 3, u"/settings/filing-info"_s, u"features/settings/FilingInfoPage.qml"_s, A::None },
        { 3, u"/settings/app-log"_s, u"features/app_log/AppLogPage.qml"_s, A::None },
        { 3, u"/settings/subtitle-corrections"_s, u"features/corrections/SubtitleCorrectionReviewPage.qml"_s,
            A::None },
        { 3, u"/settings/takedowns"_s, u"features/moderation/TakedownManagementPage.qml"_s, A::None },
        { 3, u"/settings/app-info"_s, u"features/settings/AppInfoPage.qml"_s, A::None },
        { 3, u"/playback-settings"_s, u"features/player/PlaybackSettingsPage.qml"_s, A::None },
        { 3, u"/settings/storage"_s, u"features/storage/StorageManagementPage.qml"_s, A::None },
        { 3, u"/settings/minor-mode"_s, u"features/settings/MinorModePage.qml"_s, A::None },
        { 3, u"/settings/contact-us"_s, u"features/settings/ContactUsPage.qml"_s, A::None },
        { 3, u"/settings/local-dict"_s, u"features/settings/LocalDictPage.qml"_s, A::None },
        { 3, u"/settings/copyright-info"_s, u"features/settings/CopyrightInfoPage.qml"_s, A::None },
        { 3, u"/settings/profile"_s, u"features/profile/ProfileEditorPage.qml"_s, A::None },
    };
    return rows;
}

// A row for any tab wins over a tab's own row of the same path, wherever the two stand in the
// table. With nav id 2, "/search" is found in the first pass and "/notes" in the second; with nav
// id 3, "/notes" is not found.
std::optional<TabRoute> find(int navId, const QString &name)
{
    for (const auto &r : table())
        if (r.navId == 0 && r.path == name)
            return r;
    for (const auto &r : table())
        if (r.navId == navId && r.path == name)
            return r;
    return std::nullopt;
}

// An invalid QVariant means that the page takes no argument or that the given one was refused; the
// caller tells these apart by the kind. Required passes its value through unchecked, even when it
// is invalid.
QVariant readArgument(Argument kind, const QVariant &arguments)
{
    switch (kind) {
    case A::None:
        return {};
    case A::Any:
    case A::Required:
        return arguments;
    case A::ShowId: {
        const auto id = ShowDetailArgs::readShowId(arguments);
        return id ? QVariant(*id) : QVariant();
    }
    case A::EpisodeArguments:
        // canConvert alone would also accept other types with a registered conversion; the
        // metaType comparison admits only the exact type.
        return arguments.canConvert<EpisodeDetailArguments>()
                && arguments.metaType() == QMetaType::fromType<EpisodeDetailArguments>()
            ? arguments
            : QVariant();
    case A::Author: {
        const auto a = AuthorArgs::readAuthor(arguments);
        return a ? QVariant(*a) : QVariant();
    }
    case A::VocabIdText:
        return arguments.typeId() == QMetaType::QString ? arguments : QVariant();
    }
    // Every enumerator returns above, so this serves only a value outside the enum.
    return {};
}

// Each of these names has a ModalFrame row in the root table, but not every such row is listed:
// "/review" is a modal frame and is left out.
const QStringList &modalNames()
{
    static const QStringList names = { u"/login"_s, u"/phone-link"_s, u"/otp-verification"_s, u"/feedback"_s,
        u"/settings/profile/avatar"_s, u"/discover/nav-edit"_s };
    return names;
}

bool keepsPlayerExpanded(const QString &name)
{
    return name == u"/episode" || name == u"/webview" || name == u"/settings/local-dict"
        || modalNames().contains(name);
}
} // namespace TabRoutes

namespace ShowDetailArgs {
std::optional<QString> readShowId(const QVariant &arguments)
{
    // The page's own rule: a map's numeric "showId" counts as its text too.
    return ShowDetailController::readShowId(arguments);
}
} // namespace ShowDetailArgs

namespace AuthorArgs {
// Empty text counts as no author, so readArgument gives an invalid QVariant for it.
std::optional<QString> readAuthor(const QVariant &arguments)
{
    if (arguments.typeId() == QMetaType::QString && !arguments.toString().isEmpty())
        return arguments.toString();
    return std::nullopt;
}
} // namespace AuthorArgs

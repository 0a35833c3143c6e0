#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>

// One entry of a navigator's stack. QML draws the page at `pageUrl` and hands the page
// item back through `page`, so a page can veto a back action with `canPop: false`.
class NavRoute : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("routes come from navigators")
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QVariant arguments READ arguments CONSTANT)
    Q_PROPERTY(QUrl pageUrl READ pageUrl CONSTANT)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties CONSTANT)
    Q_PROPERTY(Form form READ form CONSTANT)
    Q_PROPERTY(Transition transition READ transition CONSTANT)
    Q_PROPERTY(bool opaque READ opaque CONSTANT)
    Q_PROPERTY(int paneNavId READ paneNavId CONSTANT)
    Q_PROPERTY(QObject *paneView READ paneView CONSTANT)
    Q_PROPERTY(bool barrierDismissible READ barrierDismissible CONSTANT)
    Q_PROPERTY(QObject *page READ page WRITE setPage NOTIFY pageChanged)
public:
    enum class Form { Page, ModalFrame, ContentWidth, Dialog, TabRoot };
    Q_ENUM(Form)
    enum class Transition { Default, Slide, Up, None, Fade };
    Q_ENUM(Transition)

    explicit NavRoute(const QString &name, const QVariant &arguments = {}, QObject *parent = nullptr);

    QString name() const { return m_name; }
    QVariant arguments() const { return m_arguments; }
    QUrl pageUrl() const { return m_pageUrl; }
    void setPageUrl(const QUrl &url) { m_pageUrl = url; }
    QVariantMap pageProperties() const { return m_pageProperties; }
    void setPageProperties(const QVariantMap &p) { m_pageProperties = p; }
    Form form() const { return m_form; }
    void setForm(Form f) { m_form = f; }
    Transition transition() const { return m_transition; }
    void setTransition(Transition t) { m_transition = t; }
    bool opaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    int paneNavId() const { return m_paneNavId; }
    void setPaneNavId(int id) { m_paneNavId = id; }
    // The view of the pane a dialog is confined to (the navigator view of `paneNavId`).
    QObject *paneView() const { return m_paneView; }
    void setPaneView(QObject *view) { m_paneView = view; }
    bool barrierDismissible() const { return m_barrierDismissible; }
    void setBarrierDismissible(bool b) { m_barrierDismissible = b; }

    QObject *page() const { return m_page; }
    void setPage(QObject *page);

    // Extra objects a route carries (controllers handed to pages as arguments).
    void setPayload(QObject *payload) { m_payload = payload; }
    QObject *payload() const { return m_payload; }

    // The page's own veto: a `canPop` property that is false, or a veto set from C++.
    bool allowsPop() const;
    void setPopVeto(bool veto) { m_popVeto = veto; }

    bool isCompleted() const { return m_completed; }
    QVariant result() const { return m_result; }
    // The result once the route completes (none when it goes without completing). Await this,
    // not the `completed` signal: a queued resume addressed to the route is dropped when the
    // route's deferred deletion runs first.
    QFuture<QVariant> resultFuture();
    // Called by the navigator when the route leaves the stack.
    void complete(const QVariant &result);

Q_SIGNALS:
    void pageChanged();
    void completed(const QVariant &result);

private:
    QString m_name;
    QVariant m_arguments;
    QUrl m_pageUrl;
    QVariantMap m_pageProperties;
    Form m_form = Form::Page;
    Transition m_transition = Transition::Default;
    bool m_opaque = true;
    int m_paneNavId = 0;
    QPointer<QObject> m_paneView;
    bool m_barrierDismissible = false;
    QPointer<QObject> m_page;
    QPointer<QObject> m_payload;
    bool m_popVeto = false;
    bool m_completed = false;
    QVariant m_result;
};

// A stack of routes: the root navigator or one tab's nested navigator. A list model so
// that QML keeps the delegates of routes that stay while others are pushed and popped.
class Navigator : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("navigators come from the app")
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(NavRoute *top READ top NOTIFY depthChanged)
    Q_PROPERTY(QString label READ label CONSTANT)
    // The item that draws this navigator (set by its view), for dialogs confined to it.
    Q_PROPERTY(QObject *view READ view WRITE setView NOTIFY viewChanged)
public:
    enum Roles { RouteRole = Qt::UserRole + 1, NameRole, IndexRole };
    using RouteGenerator = std::function<NavRoute *(const QString &name, const QVariant &arguments)>;
    enum class PopAnswer { Popped, Refused, NotHandled };

    explicit Navigator(const QString &label, QObject *parent = nullptr);
    ~Navigator() override;

    QString label() const { return m_label; }
    QObject *view() const { return m_view; }
    void setView(QObject *view)
    {
        if (m_view == view)
            return;
        m_view = view;
        Q_EMIT viewChanged();
    }
    void setRouteGenerator(RouteGenerator generator) { m_generator = std::move(generator); }
    // The root navigator whose top name makes a named push a no-op (itself when unset).
    void setRootForDrops(Navigator *root) { m_rootForDrops = root; }
    // A navigator whose view is mounted; an unmounted one counts as absent for AppNav.
    bool isMounted() const { return m_mounted; }
    void setMounted(bool mounted) { m_mounted = mounted; }

    int depth() const { return int(m_routes.size()); }
    NavRoute *top() const { return m_routes.isEmpty() ? nullptr : m_routes.last(); }
    QString topName() const { return top() ? top()->name() : QString(); }
    NavRoute *routeAt(int i) const { return m_routes.value(i); }
    Q_INVOKABLE NavRoute *routeAtIndex(int i) const { return routeAt(i); }
    QList<NavRoute *> routes() const { return m_routes; }
    QStringList names() const;

    // Named push through the route generator. Null when dropped (same name as the root's top).
    Q_INVOKABLE NavRoute *pushNamed(const QString &name, const QVariant &arguments = {});
    // Push of a route built by the caller (the navigator takes ownership).
    NavRoute *push(NavRoute *route);
    void replaceTop(NavRoute *route);
    bool canPop() const { return m_routes.size() > 1; }
    // Pops the top route without asking it.
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // Pops only when the top page allows it.
    Q_INVOKABLE PopAnswer maybePop(const QVariant &result = {});
    // Pops down to the first route at once (pages are not asked).
    Q_INVOKABLE void popToFirst();
    // Removes a route that may not be on top.
    void remove(NavRoute *route);
    // Completes a dialog or page route with a result wherever it sits (closes it).
    Q_INVOKABLE void close(NavRoute *route, const QVariant &result = {});

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void depthChanged();
    void pushed(NavRoute *route, NavRoute *previous);
    void popped(NavRoute *route, NavRoute *previous);
    void replaced(NavRoute *newRoute, NavRoute *oldRoute);
    void removed(NavRoute *route, NavRoute *below);
    void viewChanged();

private:
    void removeAt(int index, const QVariant &result);
    QString m_label;
    QPointer<QObject> m_view;
    RouteGenerator m_generator;
    QPointer<Navigator> m_rootForDrops;
    QList<NavRoute *> m_routes;
    bool m_mounted = true;
};

#pragma once

#include "features/feedback/feedback_form_controller.h"
#include "features/settings/about_page_controller.h"
#include "features/settings/information_pages.h"
#include "features/settings/local_dict_page_controller.h"
#include "features/settings/settings_tab_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the Settings tab's pages get from the service graph.
class SettingsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SettingsScreens *create(QQmlEngine *, QJSEngine *);

    // The dictionary settings page ("/settings/local-dict", in the Settings tab or over the
    // whole window; it reads neither argument nor tab), owned by `owner`.
    Q_INVOKABLE static LocalDictPageController *createLocalDictPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // The tab's root page (nav id 3; no argument).
    Q_INVOKABLE static SettingsTabController *createSettingsTab(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/about", "/settings/app-info", "/settings/contact-us" (no argument).
    Q_INVOKABLE static AboutPageController *createAboutPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    Q_INVOKABLE static AppInfoPageController *createAppInfoPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    Q_INVOKABLE static ContactPageController *createContactPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/feedback": the argument is the page's route (its arguments a FeedbackArguments or nothing),
    // or those arguments themselves.
    Q_INVOKABLE static FeedbackFormController *createFeedbackForm(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // Where the feedback form's picker starts: the user's pictures folder.
    Q_INVOKABLE static QUrl picturesFolder();
    // A page of the settings tab whose screen file exists.
    Q_INVOKABLE static bool pageExists(const QString &route);
    // The in-app web page exists (its links are hidden until then).
    Q_INVOKABLE static bool webViewExists();
    // The localized privacy page, the filing site, the credits' sources (product settings).
    Q_INVOKABLE static QUrl privacyPolicyUrl();
    Q_INVOKABLE static QUrl filingWebsiteUrl();
    // This deployment's regulatory filing number, trimmed; empty when it has none.
    Q_INVOKABLE static QString filingNumber();
    static QString filingNumberFrom(const QString &setting);
    Q_INVOKABLE static QString creditSource(const QString &name);
};

// The fake backend's chart for the Discover screen tests: three shows per genre, named after it.
#pragma once

#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>

inline FakeBackend::Reply discoverChartReply(const FakeBackend::Request &r)
{
    using namespace Qt::StringLiterals;
    const QString genre = QString::fromStdString(r.param("category"));
    QJsonArray items;
    for (int i = 1; i <= 3; ++i)
        items.append(QJsonObject { { u"show_id"_s, QString(genre + u"-"_s + QString::number(i)) },
            { u"title"_s, QString(u"Show "_s + genre + u" "_s + QString::number(i)) },
            { u"author"_s, u"A"_s } });
    return FakeBackend::Reply::envelope(QJsonObject { { u"items"_s, items } });
}

// The discover tab's categories and the per-user tab preferences: order, hidden tabs, the
// pinned Language tab, categories added by the configuration, and a user switch.
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Keeps list order, so comparing the result checks the order of the tabs as well as which ones are
// there.
QStringList ids(const QList<PodcastCategory> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.genreId;
    return out;
}

// Splitting an empty QString gives one empty element. The check turns that into an empty list, so
// stored() writes [] and not [""].
QStringList split(const QString &s)
{
    return s.isEmpty() ? QStringList() : s.split(u',');
}

// Builds the stored form from comma-joined ids: "2006,2002" and "2003" give
// {"order":["2006","2002"],"hidden":["2003"]}. An empty argument gives an empty array, not a
// missing key, and raw() is compared with exactly this shape.
QJsonObject stored(const QString &order, const QString &hidden)
{
    return { { u"order"_s, QJsonArray::fromStringList(split(order)) },
        { u"hidden"_s, QJsonArray::fromStringList(split(hidden)) } };
}
} // namespace

class TestDiscoverNavPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Each service below holds a raw pointer to one declared above it, so members destroyed in
    // reverse order go before what they point to.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<AppRuntimeConfigService> m_config;
    std::unique_ptr<PodcastCategoriesProvider> m_categories;
    std::unique_ptr<DiscoverNavPrefsService> m_prefs;
    // Read through the lambda given to the preferences service, so assigning it switches the user
    // without a rebuild. No value means a guest.
    std::optional<QString> m_user;

    // Replaces the services but leaves the store alone, so stored preferences survive. The resets
    // run from the last user down to the config: assigning a new config first would destroy the
    // old one while the old provider and preferences still pointed to it.
    void build()
    {
        m_prefs.reset();
        m_categories.reset();
        m_config.reset();
        m_config = std::make_unique<AppRuntimeConfigService>(m_store.get());
        m_categories = std::make_unique<PodcastCategoriesProvider>(m_config.get());
        m_prefs = std::make_unique<DiscoverNavPrefsService>(
            0, m_store.get(), [this] { return m_user; }, m_categories.get());
    }
    // Starts from the current config and replaces its extras as a whole, so a second call drops
    // the categories of the first. Text that is not a JSON array gives an empty array.
    void configure(const char *categoriesJson)
    {
        AppRuntimeConfig config = m_config->config();
        config.extras = QJsonObject { { u"podcast"_s,
            QJsonObject { { u"categories"_s, QJsonDocument::fromJson(categoriesJson).array() } } } };
        m_config->applyRemoteConfig(config);
    }
    // Joined to one string so that a failed comparison prints the whole order.
    QString visible() const { return ids(m_prefs->visibleCategories()).join(u','); }
    QString hidden() const { return ids(m_prefs->hiddenCategories()).join(u','); }
    // Gives an empty object when nothing is stored for the current user, which lets changes()
    // compare before and after without a special case.
    QJsonObject raw() const { return m_store->value(m_prefs->storageKey()).toObject(); }

private Q_SLOTS:
    // Runs before each test and each data row. The directory lives as long as the test object, so
    // the store is cleared to remove what an earlier row wrote, and this happens before the
    // services are built on it.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        m_store->clear();
        m_user.reset();
        build();
    }
    // Same order as in build(), with the store last because the services hold pointers to it.
    void cleanup()
    {
        m_prefs.reset();
        m_categories.reset();
        m_config.reset();
        m_store.reset();
    }

    void builtInCategories()
    {
        const auto list = m_categories->categories();
        // Ids and positions differ, and reordering works by position: here index 1 is 2002 and
        // index 4 is 2008.
        QCOMPARE(ids(list), QStringList({ u"2001"_s, u"2002"_s, u"2003"_s, u"2006"_s, u"2008"_s }));
        const QLocale en(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(list.at(1).localizedName(en), u"Tech & Business"_s);
        QCOMPARE(
            list.at(1).localizedName(QLocale(QLocale::Japanese, QLocale::Japan)), u"テック\uFF06ビジネス"_s);
        QCOMPARE(list.at(4).localizedName(QLocale(QLocale::Chinese, QLocale::China)), u"娱乐"_s);
        QCOMPARE(visible(), u"2001,2002,2003,2006,2008"_s);
        QCOMPARE(hidden(), QString());
    }

    // What the stored value resolves to with the built-in list.
    void resolve_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("visible");
        QTest::addColumn<QString>("hidden");
        // 2001 is pinned to the front without being stored. 2006 and 2002 follow in stored order,
        // 2003 is hidden, and 2008, named in neither list, goes to the end.
        QTest::newRow("order with a new category appended")
            << QJsonValue(stored(u"2006,2002"_s, u"2003"_s)) << u"2001,2006,2002,2008"_s << u"2003"_s;
        QTest::newRow("pinned in both lists ignored")
            << QJsonValue(stored(u"2001,2008"_s, u"2001,2002"_s)) << u"2001,2008,2003,2006"_s << u"2002"_s;
        // The order list wins for 2003. Only 2006 stays hidden, and the unlisted 2002 and 2008
        // follow in built-in order.
        QTest::newRow("in both lists: visible")
            << QJsonValue(stored(u"2003"_s, u"2003,2006"_s)) << u"2001,2003,2002,2008"_s << u"2006"_s;
        QTest::newRow("unknown ids dropped")
            << QJsonValue(stored(u"9999,2008"_s, u"7777"_s)) << u"2001,2008,2002,2003,2006"_s << QString();
        // Hidden tabs keep the stored order, 2008 before 2002, not that of the built-in list.
        QTest::newRow("hidden only") << QJsonValue(stored(QString(), u"2008,2002"_s)) << u"2001,2003,2006"_s
                                     << u"2008,2002"_s;
        QTest::newRow("not an object") << QJsonValue(u"2008"_s) << u"2001,2002,2003,2006,2008"_s << QString();
        // A text or a number in place of a list counts as an empty list, so every category shows.
        QTest::newRow("lists of another kind")
            << QJsonValue(QJsonObject { { u"order"_s, u"2008"_s }, { u"hidden"_s, 3 } })
            << u"2001,2002,2003,2006,2008"_s << QString();
        QTest::newRow("numbers read as text") << QJsonValue(
            QJsonObject { { u"order"_s, QJsonArray { 2008, 2003 } }, { u"hidden"_s, QJsonArray { 2006 } } })
                                              << u"2001,2008,2003,2002"_s << u"2006"_s;
    }
    // The value is written after the service was built and no reload is called, so the service has
    // to pick up what the store holds now. The this-> is needed because the fetched locals hide
    // the member functions.
    void resolve()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, visible);
        QFETCH(QString, hidden);
        m_store->setValue(m_prefs->storageKey(), value);
        QCOMPARE(this->visible(), visible);
        QCOMPARE(this->hidden(), hidden);
    }

    // Each change writes the whole order; a change that does nothing writes nothing.
    void changes_data()
    {
        QTest::addColumn<QString>("start"); // order;hidden
        QTest::addColumn<QString>("op");
        // A genre id for hide and unhide, but the source position as text for reorder. The target
        // position is in arg2, which the other two operations ignore.
        QTest::addColumn<QString>("arg1");
        QTest::addColumn<int>("arg2");
        QTest::addColumn<bool>("written");
        // Compared only when the row writes. It leaves out 2001, because the pinned tab is not
        // part of the stored order.
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("hide World from the start") << QString() << "hide"
                                                   << "2003" << 0 << true << "2002,2006,2008"
                                                   << "2003";
        QTest::newRow("hide appends to hidden") << "2002,2006;2003"
                                                << "hide"
                                                << "2008" << 0 << true << "2002,2006"
                                                << "2003,2008";
        QTest::newRow("hide the pinned") << QString() << "hide"
                                         << "2001" << 0 << false << ""
                                         << "";
        QTest::newRow("hide hidden") << ";2003"
                                     << "hide"
                                     << "2003" << 0 << false << ""
                                     << "2003";
        QTest::newRow("hide unknown") << QString() << "hide"
                                      << "5555" << 0 << false << ""
                                      << "";
        QTest::newRow("unhide appends to visible") << "2006,2002;2003,2008"
                                                   << "unhide"
                                                   << "2003" << 0 << true << "2006,2002,2003"
                                                   << "2008";
        QTest::newRow("unhide visible") << QString() << "unhide"
                                        << "2002" << 0 << false << ""
                                        << "";
        // Positions count the pinned tab as 0. From 2001,2002,2003,2006,2008 the tab at 1 is taken
        // out and put back at position 3 of what remains, giving 2001,2003,2006,2002,2008.
        QTest::newRow("reorder 1 to 3") << QString() << "reorder"
                                        << "1" << 3 << true << "2003,2006,2002,2008"
                                        << "";
        QTest::newRow("reorder last to first movable") << QString() << "reorder"
                                                       << "4" << 1 << true << "2008,2002,2003,2006"
                                                       << "";
        // Positions refer to visible tabs only. With 2006 hidden the list is 2001,2002,2003,2008,
        // so position 3 is 2008 and not 2006.
        QTest::newRow("reorder keeps hidden") << ";2006"
                                              << "reorder"
                                              << "3" << 1 << true << "2008,2002,2003"
                                              << "2006";
        QTest::newRow("reorder from the pinned") << QString() << "reorder"
                                                 << "0" << 2 << false << ""
                                                 << "";
        QTest::newRow("reorder onto the pinned") << QString() << "reorder"
                                                 << "2" << 0 << false << ""
                                                 << "";
        QTest::newRow("reorder in place") << QString() << "reorder"
                                          << "2" << 2 << false << ""
                                          << "";
        // Five tabs make 4 the last position. A target of 5 is refused, not moved back to the end.
        QTest::newRow("reorder past the end") << QString() << "reorder"
                                              << "1" << 5 << false << ""
                                              << "";
    }
    void changes()
    {
        QFETCH(QString, start);
        QFETCH(QString, op);
        QFETCH(QString, arg1);
        QFETCH(int, arg2);
        QFETCH(bool, written);
        QFETCH(QString, order);
        QFETCH(QString, hidden);
        // A row without a start leaves the key absent, so it also covers the first change a user
        // ever makes.
        if (!start.isEmpty())
            m_store->setValue(
                m_prefs->storageKey(), stored(start.section(u';', 0, 0), start.section(u';', 1)));
        const QJsonObject before = raw();
        // Created after the start value is stored, so it counts only what the operation itself
        // emits.
        QSignalSpy revisions(m_prefs.get(), &DiscoverNavPrefsService::revisionChanged);
        bool done = false;
        if (op == u"hide")
            done = m_prefs->hide(arg1);
        else if (op == u"unhide")
            done = m_prefs->unhide(arg1);
        else
            done = m_prefs->reorderVisible(arg1.toInt(), arg2);
        // The return value, the revision and the signal must agree: a refused operation returns
        // false and moves neither of the others.
        QCOMPARE(done, written);
        QCOMPARE(m_prefs->revision(), written ? 1 : 0);
        QCOMPARE(revisions.size(), written ? 1 : 0);
        if (!written) {
            QCOMPARE(raw(), before);
            return;
        }
        QCOMPARE(raw(), stored(order, hidden));
        // What is shown is what was stored.
        QCOMPARE(visible(), (QStringList { u"2001"_s } + split(order)).join(u','));
        QCOMPARE(this->hidden(), hidden);
    }

    void usersKeepTheirOwnOrder()
    {
        QCOMPARE(m_prefs->storageKey(), u"discover_nav_prefs.v1.__guest__"_s);
        QVERIFY(m_prefs->hide(u"2003"_s));
        // The id is trimmed before it becomes part of the key, so this gives the key ending in
        // "42".
        m_user = u"  42 \t"_s;
        QCOMPARE(m_prefs->storageKey(), u"discover_nav_prefs.v1.42"_s);
        QSignalSpy revisions(m_prefs.get(), &DiscoverNavPrefsService::revisionChanged);
        m_prefs->reloadForCurrentUser();
        // The reload announces a revision although this user has nothing stored yet.
        QCOMPARE(revisions.size(), 1);
        QCOMPARE(visible(), u"2001,2002,2003,2006,2008"_s);
        QVERIFY(m_prefs->reorderVisible(4, 1));
        QCOMPARE(visible(), u"2001,2008,2002,2003,2006"_s);
        // No reload follows this switch or the next: key and lists are worked out from the user at
        // the time of the call.
        m_user = u"   "_s; // blank counts as a guest
        QCOMPARE(m_prefs->storageKey(), u"discover_nav_prefs.v1.__guest__"_s);
        QCOMPARE(visible(), u"2001,2002,2006,2008"_s);
        QCOMPARE(hidden(), u"2003"_s);
        m_user = u"42"_s;
        QCOMPARE(visible(), u"2001,2008,2002,2003,2006"_s);

        // And after a restart, from the file.
        QVERIFY(m_store->save());
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_dir.path()));
        build();
        // m_user is still "42", so the rebuilt service reads that user's order from the file. The
        // guest's hidden tab is checked after the reset below.
        QCOMPARE(visible(), u"2001,2008,2002,2003,2006"_s);
        m_user.reset();
        QCOMPARE(hidden(), u"2003"_s);
    }

    void configuredCategories()
    {
        // This stores the order 2002,2006,2008 with 2003 hidden, the starting point for the
        // configured list below.
        QVERIFY(m_prefs->hide(u"2003"_s));
        QSignalSpy changes(m_prefs.get(), &DiscoverNavPrefsService::categoriesChanged);
        // A category the configuration adds later comes last, with nothing stored for it;
        // one listed twice keeps its first place and takes the later names.
        configure(R"([{"genre_id":"2001","name":{"en":"Language"}},{"genre_id":"2002","name":{"en":"Tech"}},
            {"genre_id":"2003","name":{"en":"World"}},{"genre_id":"3000","name":{"en":"Science"}},
            {"genre_id":"2002","name":{"en":"Tech & Business"}}])");
        QCOMPARE(changes.size(), 1);
        // 2006 and 2008 are in the stored order but not in the configuration, so they are skipped.
        // 3000 is in neither stored list and goes last.
        QCOMPARE(visible(), u"2001,2002,3000"_s);
        QCOMPARE(m_prefs->visibleCategories().at(1).localizedName(QLocale::c()), u"Tech & Business"_s);
        QCOMPARE(hidden(), u"2003"_s);
        // The next write fixes the full order, dropping what the configuration no longer has.
        QVERIFY(m_prefs->reorderVisible(2, 1));
        QCOMPARE(raw(), stored(u"3000,2002"_s, u"2003"_s));
    }

    void configurationWithoutThePinnedCategory()
    {
        // The id is a JSON number here and comes out as the text "7". The only name is English, so
        // the Japanese locale falls back to it.
        configure(R"([{"genre_id":7,"name":{"en":"Seven"}}])");
        QCOMPARE(visible(), u"7"_s);
        QCOMPARE(m_prefs->visibleCategories().at(0).localizedName(QLocale(QLocale::Japanese)), u"Seven"_s);
        configure(R"([{"genre_id":"10","name":{"en":"A"}},{"genre_id":"11","name":{"en":"B"}},
            {"genre_id":"12","name":{"en":"C"}}])");
        // Without a pinned tab every tab moves, position 0 included.
        QVERIFY(m_prefs->reorderVisible(2, 0));
        QCOMPARE(visible(), u"12,10,11"_s);
        QVERIFY(m_prefs->hide(u"12"_s));
        QCOMPARE(visible(), u"10,11"_s);
        // Hiding 12 left two tabs, so position 2 is now past the end.
        QVERIFY(!m_prefs->reorderVisible(0, 2));
    }

    // In each row no entry has both an id and a name with text, so nothing usable is left and the
    // built-in list applies.
    void unusableConfigurationGivesTheBuiltInList_data()
    {
        QTest::addColumn<QString>("categories");
        QTest::newRow("empty") << "[]";
        QTest::newRow("no name") << R"([{"genre_id":"1"}])";
        QTest::newRow("blank id") << R"([{"genre_id":"","name":{"en":"x"}}])";
        QTest::newRow("only null names") << R"([{"genre_id":"1","name":{"en":null}}])";
    }
    void unusableConfigurationGivesTheBuiltInList()
    {
        QFETCH(QString, categories);
        // The temporary byte array lives until the call returns, so the pointer stays valid while
        // the JSON is parsed.
        configure(categories.toUtf8().constData());
        QCOMPARE(visible(), u"2001,2002,2003,2006,2008"_s);
    }
};

// Runs without a GUI application. The .moc include below is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestDiscoverNavPrefs)
#include "tst_discover_nav_prefs.moc"

// The feedback form: limits counted in user-perceived characters, the context of a show or an
// episode, picking (three at most, too large and unreadable files), and the submission against
// the fake backend: the multipart fields and parts, and every shape of answer.
#include "../../services/api/api_test_fixture.h"
#include "features/feedback/feedback_form_controller.h"
#include "models/feedback_arguments.h"
#include "utils/grapheme_text.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Only the context prefix gets real wording: a context of "《Daily》" becomes "[About] 《Daily》".
// Other keys come back unchanged, which lets the tests compare notices with the keys themselves.
Translator englishPrefix()
{
    Translator t;
    t.lookup = [](const QString &key, const QVariantMap &params) -> QString {
        if (key == u"feedback.contextPrefix")
            return u"[About] "_s + params.value(u"context"_s).toString();
        return key;
    };
    return t;
}

// The format argument decides the encoding, independently of the suffix in the name, so a name
// such as "IMG_0001.JPEG" can be written as the caller wishes.
QString writeImage(const QDir &dir, const QString &name, const char *format, QSize size = { 24, 24 })
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    image.save(path, format);
    return path;
}

// The recorded parts of one name, in the order they were sent.
std::vector<FakeBackend::Part> partsNamed(const FakeBackend::Request &req, const std::string &name)
{
    std::vector<FakeBackend::Part> out;
    for (const auto &p : req.parts)
        if (p.name == name)
            out.push_back(p);
    return out;
}

} // namespace

// init() and cleanup() run around each data row, so a row starts with a fresh backend session and
// no notices. Forms are locals of the test functions and are gone before cleanup() stops the
// fixture whose client they use.
class TestFeedbackForm : public QObject {
    Q_OBJECT

    ApiTest::Fixture m_f;
    // Notices in the order they were raised. Tests that compare the whole list also fail on an
    // extra or repeated notice.
    QStringList m_notices;

    // Builds a form wired to the fake backend: sending goes through a real FeedbackApi, notices
    // land in m_notices, and texts come from englishPrefix(). Without arguments the form has no
    // context.
    std::unique_ptr<FeedbackFormController> makeForm(std::optional<FeedbackArguments> args = std::nullopt)
    {
        FeedbackFormController::Services s;
        // Created without an owner because the form does not exist yet. The send callback captures
        // this pointer, so the object has to live as long as the form.
        auto *api = new FeedbackApi(m_f.client.get());
        s.send = [api](FeedbackApi::Submission sub) { return api->submit(std::move(sub)); };
        s.notify = [this](const QString &m) { m_notices << m; };
        s.translate = englishPrefix();
        auto form = std::make_unique<FeedbackFormController>(std::move(args), std::move(s));
        // From here the form deletes the API object along with itself, which keeps the pointer in
        // the send callback valid for the form's lifetime.
        api->setParent(form.get());
        return form;
    }
    // Both texts have spaces around them on purpose: the submission tests expect them without.
    // Trimmed, they are 38 and 14 characters long, well over the minimums of ten and six.
    void fill(FeedbackFormController &form)
    {
        form.setDescription(u"  The subtitles drift after ten minutes.  "_s);
        form.setContact(u" me@example.org "_s);
        QVERIFY(form.canSubmit());
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_f.start());
        m_notices.clear();
    }
    void cleanup() { m_f.stop(); }

    // The samples differ in UTF-16 length and in what a reader sees. The family is three emoji and
    // two joiners, eight code units but one character. The thumb with its skin tone is one, and
    // the space, "o" and "k" make four.
    void graphemesCountAsOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("ascii") << u"hello"_s << 5;
        QTest::newRow("family emoji") << u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s << 1;
        QTest::newRow("flag") << u"\U0001F1EF\U0001F1F5"_s << 1;
        QTest::newRow("skin tone") << u"\U0001F44D\U0001F3FD ok"_s << 4;
        QTest::newRow("combining accent") << u"e\u0301te\u0301"_s << 3;
        QTest::newRow("cjk") << u"字幕不同步"_s << 5;
    }
    void graphemesCountAsOne()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(GraphemeText::count(text), count);
        // Doubling the text and cutting it at its own count must give back the first copy exactly,
        // so the cut has to fall between characters. Two flags cut to one must leave one whole
        // pair of regional indicators.
        QCOMPARE(GraphemeText::truncated(text + text, count), text);
    }

    // The description needs ten characters and the contact six, both counted after trimming: "
    // 012345678 " is eleven long but counts as nine. Nine emoji take 18 UTF-16 units and are still
    // refused, so code units are not what is counted.
    void submitFollowsTheLimits_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<bool>("can");
        const QString ten = u"0123456789"_s;
        QTest::newRow("nine") << u"012345678"_s << u"abcdef"_s << false;
        QTest::newRow("ten trimmed to nine") << u" 012345678 "_s << u"abcdef"_s << false;
        QTest::newRow("ten, contact five") << ten << u"abcde"_s << false;
        QTest::newRow("ten, contact six") << ten << u"abcdef"_s << true;
        QTest::newRow("contact spaces") << ten << u"  abcde  "_s << false;
        QTest::newRow("emoji count one each") << u"😀😀😀😀😀😀😀😀😀😀"_s << u"👍👍👍👍👍👍"_s << true;
        QTest::newRow("nine emoji") << u"😀😀😀😀😀😀😀😀😀"_s << u"abcdef"_s << false;
    }
    void submitFollowsTheLimits()
    {
        QFETCH(QString, description);
        QFETCH(QString, contact);
        QFETCH(bool, can);
        auto form = makeForm();
        form->setDescription(description);
        form->setContact(contact);
        QCOMPARE(form->canSubmit(), can);
    }

    void countersAndDraft()
    {
        auto form = makeForm();
        QVERIFY(form->descriptionCounterError()); // red on an empty page
        QVERIFY(!form->contactCounterError()); // not red while empty
        QVERIFY(!form->hasDraft());
        // Three characters are below the minimum of six, so the counter turns red now that the
        // contact is no longer empty.
        form->setContact(u"abc"_s);
        QVERIFY(form->contactCounterError());
        form->setContact(u"abcdef"_s);
        QVERIFY(!form->contactCounterError());
        form->setContact(u"   "_s);
        form->setDescription(u"  \n "_s);
        QVERIFY(!form->hasDraft()); // only spaces: leaving asks nothing
        // Input stops at the limit.
        QCOMPARE(GraphemeText::count(form->setDescription(QString(600, u'x'))), 500);
        // The setters return the text they kept, so the counts show the cut: 600 characters become
        // 500 for the description, and 60 become 50 for the contact.
        QCOMPARE(GraphemeText::count(form->setContact(QString(60, u'y'))), 50);
        QVERIFY(form->hasDraft());
    }

    // The title decides whether there is a context, and the ids only add to it. Where there is
    // one, the sent text is the prefix, a blank line and the trimmed description.
    void contextOfShowAndEpisode_data()
    {
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("sent");
        const QString text = u"The subtitles drift after ten minutes."_s;
        QTest::newRow("episode") << QVariant::fromValue(FeedbackArguments::forEpisode(u"42"_s, u"Daily"_s,
            u"g-1"_s, u"Ep 1"_s)) << u"《Daily》 · 《Ep 1》"_s
                                 << u"[About] 《Daily》 · 《Ep 1》 (show_id=42, episode_guid=g-1)\n\n"_s
                + text;
        QTest::newRow("show") << QVariant::fromValue(FeedbackArguments::forShow(u"42"_s, u"Daily"_s))
                              << u"《Daily》"_s << u"[About] 《Daily》 (show_id=42)\n\n"_s + text;
        // Without an id the whole bracketed part is left out, not sent with an empty value.
        QTest::newRow("title, no id") << QVariant::fromValue(FeedbackArguments::forShow({}, u"Daily"_s))
                                      << u"《Daily》"_s << u"[About] 《Daily》\n\n"_s + text;
        // An id alone gives no label, and the description is sent without any prefix, so the id
        // does not reach the report.
        QTest::newRow("id, no title")
            << QVariant::fromValue(FeedbackArguments::forShow(u"42"_s, {})) << QString() << text;
        QTest::newRow("no arguments") << QVariant() << QString() << text;
        // Only a real FeedbackArguments value counts. A map with a matching key is not unpacked
        // and acts like no arguments.
        QTest::newRow("a map is no arguments")
            << QVariant(QVariantMap { { u"showTitle"_s, u"x"_s } }) << QString() << text;
    }
    void contextOfShowAndEpisode()
    {
        QFETCH(QVariant, args);
        QFETCH(QString, label);
        QFETCH(QString, sent);
        m_f.backend->on("POST", "/api/v1/feedback", Reply::envelope());
        auto form = makeForm(FeedbackArguments::from(args));
        QCOMPARE(form->contextLabel(), label);
        QCOMPARE(form->hasContext(), !label.isEmpty());
        fill(*form);
        // The spy has to be connected before the submission runs, or it would miss the signal.
        QSignalSpy submitted(form.get(), &FeedbackFormController::submitted);
        TestSupport::waitTask(form->runSubmit());
        QCOMPARE(submitted.size(), 1);
        const auto req = m_f.last();
        const auto description = partsNamed(req, "description");
        // The context travels inside the description, not as a part of its own, so exactly one
        // such part is expected and its full content is compared.
        QCOMPARE(description.size(), size_t(1));
        QCOMPARE(QString::fromStdString(description.at(0).content), sent);
    }

    // Follows two pictures from the pick to the multipart body, checking that names, media types
    // and order survive on the way.
    void submissionSendsFieldsAndImagesInOrder()
    {
        QTemporaryDir dir;
        const QString shot = writeImage(dir.path(), u"screen.shot.png"_s, "PNG");
        const QString photo = writeImage(dir.path(), u"IMG_0001.JPEG"_s, "JPEG");
        m_f.backend->on("POST", "/api/v1/feedback", Reply::envelope());
        auto form = makeForm();
        const QStringList picked { shot, photo }; // a named list: GCC 12 destroys a braced temporary twice
        TestSupport::waitTask(form->runAddFiles(picked));
        QCOMPARE(form->imageCount(), 2);
        QCOMPARE(form->images().at(0).fileName, u"screen.shot.png"_s);
        // The suffix is normalised to match the encoding, "JPEG" to "jpg", while the inner dot of
        // "screen.shot.png" above is kept.
        QCOMPARE(form->images().at(1).fileName, u"IMG_0001.jpg"_s);
        QVERIFY(form->thumbnails().at(0).startsWith(u"data:image/png;base64,"_s));
        fill(*form);
        TestSupport::waitTask(form->runSubmit());
        const auto req = m_f.last();
        QCOMPARE(ApiTest::q(req.method), u"POST"_s);
        QCOMPARE(ApiTest::q(req.path), u"/api/v1/feedback"_s);
        QCOMPARE(ApiTest::q(req.header("Authorization")), u"Bearer tok"_s);
        // One description, one contact and two images.
        QCOMPARE(req.parts.size(), size_t(4));
        const auto contact = partsNamed(req, "contact");
        QCOMPARE(contact.size(), size_t(1));
        QCOMPARE(ApiTest::q(contact[0].content), u"me@example.org"_s);
        const auto images = partsNamed(req, "images");
        QCOMPARE(images.size(), size_t(2));
        QCOMPARE(ApiTest::q(images[0].filename), u"screen.shot.png"_s);
        QCOMPARE(ApiTest::q(images[0].contentType), u"image/png"_s);
        QCOMPARE(ApiTest::q(images[1].filename), u"IMG_0001.jpg"_s);
        QCOMPARE(ApiTest::q(images[1].contentType), u"image/jpeg"_s);
        // FF D8 opens a JPEG stream, so the bytes sent really are what the name and media type
        // announce.
        QVERIFY(QByteArray::fromStdString(images[1].content).startsWith("\xFF\xD8"));
        QCOMPARE(m_notices, QStringList { u"feedback.submitSuccess"_s });
        QVERIFY(!form->submitting());
    }

    void noImagesNoImagesField()
    {
        m_f.backend->on("POST", "/api/v1/feedback", Reply::envelope());
        auto form = makeForm();
        fill(*form);
        TestSupport::waitTask(form->runSubmit());
        const auto req = m_f.last();
        // Just the description and the contact: with nothing attached, the images field is absent,
        // not sent empty.
        QCOMPARE(req.parts.size(), size_t(2));
        QVERIFY(partsNamed(req, "images").empty());
    }

    // Success takes a JSON object whose code is the number 0. The backend's own message is shown
    // only when the status is 200 and the message is a string. The other failures fall back to the
    // general notice.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("closes");
        QTest::newRow("code 0") << QByteArray(R"({"code":0,"data":{}})") << 200 << u"feedback.submitSuccess"_s
                                << true;
        QTest::newRow("refused with message")
            << QByteArray(R"({"code":40002,"message":"Contact looks wrong"})") << 200
            << u"Contact looks wrong"_s << false;
        QTest::newRow("refused, no message")
            << QByteArray(R"({"code":7})") << 200 << u"feedback.submitFailed"_s << false;
        QTest::newRow("message not text")
            << QByteArray(R"({"code":7,"message":{"a":1}})") << 200 << u"feedback.submitFailed"_s << false;
        // The text "0" is not converted to a number, so this answer counts as a failure.
        QTest::newRow("code as text")
            << QByteArray(R"({"code":"0"})") << 200 << u"feedback.submitFailed"_s << false;
        QTest::newRow("not json") << QByteArray("<html>ok</html>") << 200 << u"feedback.submitFailed"_s
                                  << false;
        QTest::newRow("json list") << QByteArray("[0]") << 200 << u"feedback.submitFailed"_s << false;
        // An error status: the backend's message is not shown.
        QTest::newRow("500 with message") << QByteArray(R"({"code":500,"message":"db down"})") << 500
                                          << u"feedback.submitFailed"_s << false;
        QTest::newRow("413") << QByteArray(R"({"code":40013,"message":"too big"})") << 413
                             << u"feedback.submitFailed"_s << false;
    }
    // Each answer must raise exactly one notice, and submitted, which stands for closing the page,
    // fires only on success. The submitting flag must drop in every case, or the form could not be
    // sent again.
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(bool, closes);
        m_f.backend->on(
            "POST", "/api/v1/feedback", Reply::text(body.toStdString(), status, "application/json"));
        auto form = makeForm();
        fill(*form);
        QSignalSpy submitted(form.get(), &FeedbackFormController::submitted);
        TestSupport::waitTask(form->runSubmit());
        QCOMPARE(m_notices, QStringList { notice });
        QCOMPARE(submitted.size(), closes ? 1 : 0);
        QVERIFY(!form->submitting());
        QCOMPARE(form->hasDraft(), true); // the form is kept for another try (and until it closes)
    }

    void noAnswerAtAll()
    {
        auto form = makeForm();
        fill(*form);
        m_f.backend->stop(); // nothing listens any more
        // A failed connection must end the task as a refused report does: with the general notice
        // and the submitting flag cleared.
        TestSupport::waitTask(form->runSubmit());
        QCOMPARE(m_notices, QStringList { u"feedback.submitFailed"_s });
        QVERIFY(!form->submitting());
    }

    void picksAtMostThreeAndSkipsBadFiles()
    {
        QTemporaryDir dir;
        QStringList four;
        for (int i = 0; i < 4; ++i)
            four << writeImage(dir.path(), u"p%1.png"_s.arg(i), "PNG");
        auto form = makeForm();
        QCOMPARE(form->freeSlots(), 3);
        // Four files for three free slots: the surplus one is dropped and the order of the pick is
        // kept, so p0, p1 and p2 remain.
        TestSupport::waitTask(form->runAddFiles(four));
        QCOMPARE(form->imageCount(), 3); // the first three
        QCOMPARE(form->images().at(2).fileName, u"p2.png"_s);
        QVERIFY(!form->canAddImage());
        QCOMPARE(form->freeSlots(), 0);
        // Removing a picture frees its slot at once: three attached less one leaves one free.
        form->removeImage(0);
        QCOMPARE(form->freeSlots(), 1); // two attached: one more

        // Too large before cleaning, and unreadable: skipped, the rest attached, one notice.
        auto other = makeForm();
        QFile big(QDir(dir.path()).filePath(u"big.jpg"_s));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // One byte over the limit. The file holds no picture, yet the notice expected below is
        // about its size, so the size is judged before the content is read.
        big.resize(FeedbackFormController::maxImageBytes + 1);
        big.close();
        // The suffix is that of an image format but the content is plain text. The file must be
        // refused for what it contains.
        QFile junk(QDir(dir.path()).filePath(u"notes.heic"_s));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image");
        junk.close();
        // The oversized file comes first to show that a refused file does not end the loop: the
        // good one after it is still attached.
        const QStringList mixed { big.fileName(), four.at(0) };
        TestSupport::waitTask(other->runAddFiles(mixed));
        QCOMPARE(other->imageCount(), 1);
        // takeLast() removes the notice it reads, so the next check sees the one raised by the
        // following pick. The list is shared by both forms of this test.
        QCOMPARE(m_notices.takeLast(), u"feedback.imageTooLarge"_s);
        const QStringList unreadable { junk.fileName() };
        TestSupport::waitTask(other->runAddFiles(unreadable));
        QCOMPARE(other->imageCount(), 1);
        QCOMPARE(m_notices.takeLast(), u"feedback.imageUnsupported"_s);
    }

    // The given extension replaces the last suffix only. A leading dot does not start a suffix, so
    // ".hidden" keeps its name and gains ".jpg", and a path that ends in a slash falls back to
    // "feedback".
    void namesAndMediaTypes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::newRow("jpeg photo") << u"/home/u/IMG_1.HEIC"_s << u"jpg"_s << u"IMG_1.jpg"_s
                                    << u"image/jpeg"_s;
        QTest::newRow("png shot") << u"/tmp/a.b.png"_s << u"png"_s << u"a.b.png"_s << u"image/png"_s;
        QTest::newRow("dot file") << u"/tmp/.hidden"_s << u"jpg"_s << u".hidden.jpg"_s << u"image/jpeg"_s;
        QTest::newRow("no name") << u"/tmp/"_s << u"jpg"_s << u"feedback.jpg"_s << u"image/jpeg"_s;
    }
    void namesAndMediaTypes()
    {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        QFETCH(QString, type);
        QCOMPARE(FeedbackFormController::fileNameFor(path, extension), name);
        // The media type is derived from the finished name, not from the picked path: "IMG_1.HEIC"
        // has become "IMG_1.jpg" and is sent as image/jpeg.
        QCOMPARE(QString::fromLatin1(FeedbackApi::mediaTypeFor(name)), type);
        // The upper-case suffix shows that the lookup ignores case.
        QCOMPARE(QString::fromLatin1(FeedbackApi::mediaTypeFor(u"x.GIF"_s)), u"image/gif"_s);
        QCOMPARE(QString::fromLatin1(FeedbackApi::mediaTypeFor(u"x.webp"_s)), u"image/webp"_s);
        // A name cannot break out of its header.
        QCOMPARE(FeedbackApi::safeFileName(u"a\"b\r\n.png"_s), u"a_b__.png"_s);
    }
};

// No window is needed: the controller is driven directly, and QImage works without a GUI
// application. A core application still supplies the event loop for the asynchronous sends.
QTEST_GUILESS_MAIN(TestFeedbackForm)
#include "tst_feedback_form.moc"

#pragma once

#include "models/feedback_arguments.h"
#include "services/api/feedback_api.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// The feedback form: the description, the contact, up to three cleaned screenshots, and the
// submission. Every rule lives here; the page draws the fields and forwards input.
// Lengths count user-perceived characters of the trimmed text.
class FeedbackFormController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsScreens.createFeedbackForm")
    Q_PROPERTY(QString description READ description NOTIFY formChanged)
    Q_PROPERTY(QString contact READ contact NOTIFY formChanged)
    Q_PROPERTY(int descriptionLength READ descriptionLength NOTIFY formChanged)
    Q_PROPERTY(int contactLength READ contactLength NOTIFY formChanged)
    Q_PROPERTY(bool descriptionCounterError READ descriptionCounterError NOTIFY formChanged)
    Q_PROPERTY(bool contactCounterError READ contactCounterError NOTIFY formChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY formChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY formChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY formChanged)
    Q_PROPERTY(bool canAddImage READ canAddImage NOTIFY formChanged)
    Q_PROPERTY(int imageCount READ imageCount NOTIFY formChanged)
    // One small picture per attached image (data URLs), in order.
    Q_PROPERTY(QStringList thumbnails READ thumbnails NOTIFY formChanged)
    Q_PROPERTY(bool hasContext READ hasContext CONSTANT)
    Q_PROPERTY(QString contextLabel READ contextLabel CONSTANT)
public:
    static constexpr int descriptionMin = 10;
    static constexpr int descriptionMax = 500;
    static constexpr int contactMin = 6;
    static constexpr int contactMax = 50;
    static constexpr int maxImages = 3;
    static constexpr qint64 maxImageBytes = 10 * 1024 * 1024;

    struct Image {
        QByteArray bytes;
        QString fileName;
        QString thumbnail;
    };
    // What reading and cleaning one picked file gave.
    struct Prepared {
        enum class Kind { Ready, TooLarge, Unsupported } kind = Kind::Unsupported;
        Image image;
    };

    struct Services {
        std::function<QCoro::Task<FeedbackApi::Answer>(FeedbackApi::Submission)> send;
        // A notice titled "Feedback" (2 s, replacing the one on screen).
        std::function<void(const QString &message)> notify;
        Translator translate;
        // Reads and cleans one picked file; the default runs prepareFile in a worker thread.
        std::function<QFuture<Prepared>(const QString &path)> prepare;
    };

    FeedbackFormController(
        std::optional<FeedbackArguments> arguments, Services services, QObject *parent = nullptr);

    QString description() const { return m_description; }
    QString contact() const { return m_contact; }
    int descriptionLength() const;
    int contactLength() const;
    bool descriptionCounterError() const { return descriptionLength() < descriptionMin; }
    bool contactCounterError() const
    {
        const int n = contactLength();
        return n >= 1 && n < contactMin;
    }
    bool canSubmit() const;
    bool hasDraft() const;
    bool submitting() const { return m_submitting; }
    bool picking() const { return m_picking; }
    bool canAddImage() const { return !m_submitting && !m_picking && m_images.size() < maxImages; }
    int imageCount() const { return int(m_images.size()); }
    QStringList thumbnails() const;
    bool hasContext() const { return m_arguments && m_arguments->hasContext(); }
    QString contextLabel() const { return m_arguments ? m_arguments->contextLabel() : QString(); }
    const QList<Image> &images() const { return m_images; }

    // The text as the field keeps it: input stops at the limit (counted on the text as typed).
    Q_INVOKABLE QString setDescription(const QString &text);
    Q_INVOKABLE QString setContact(const QString &text);
    // How many more pictures the picker may give.
    Q_INVOKABLE int freeSlots() const { return canAddImage() ? maxImages - imageCount() : 0; }
    // Picked files (local file URLs or paths): the first free-slots ones, each read and
    // cleaned one after the other.
    Q_INVOKABLE void addFiles(const QVariantList &files);
    QCoro::Task<> runAddFiles(QStringList paths);
    Q_INVOKABLE void removeImage(int index);
    // The whole cleaned picture, for the preview.
    Q_INVOKABLE QString previewSource(int index) const;
    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();

    // The description sent: with a context, the translated prefix, an empty line, the text.
    QString descriptionToSend() const;
    // The attached image's name: the picked file's base name (or "feedback") and the extension.
    static QString fileNameFor(const QString &path, const QString &extension);
    // Reads `path` (refusing files over the limit before reading) and cleans it; blocking.
    static Prepared prepareFile(const QString &path);

Q_SIGNALS:
    void formChanged();
    // A submission went through: the page closes.
    void submitted();

private:
    QString tr(const QString &key, const QVariantMap &params = {}) const
    {
        return m_services.translate(key, params);
    }
    void notify(const QString &message) const
    {
        if (m_services.notify)
            m_services.notify(message);
    }
    std::optional<FeedbackArguments> m_arguments;
    Services m_services;
    QString m_description;
    QString m_contact;
    QList<Image> m_images;
    bool m_submitting = false;
    bool m_picking = false;
};

#pragma once

#include "shell/fold/fold_state.h"

#include <QMarginsF>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

// The wide/compact rule and the side rail: the only inputs every shell and dialog layout use.
namespace AdaptiveLayout {
inline constexpr double wideMinWidth = 1024;
inline constexpr double sideRailMinInset = 44;
inline constexpr double contentMaxWidth = 700;

bool isWideLayout(const QSizeF &window, const FoldState &fold = {});
double sideRailWidth(const QSizeF &window, const QMarginsF &systemInsets);
} // namespace AdaptiveLayout

// The root window's size and insets, kept current by the window. AppNav and the shell read
// their wide/compact choice from here.
class WindowMetrics : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(double bottomInset READ bottomInset NOTIFY changed)
    Q_PROPERTY(bool wide READ isWide NOTIFY changed)
    Q_PROPERTY(double sideRailWidth READ sideRailWidth NOTIFY changed)
public:
    explicit WindowMetrics(QObject *parent = nullptr)
        : QObject(parent)
    { }
    double width() const { return m_size.width(); }
    double height() const { return m_size.height(); }
    QSizeF size() const { return m_size; }
    QMarginsF insets() const { return m_insets; }
    double bottomInset() const { return m_insets.bottom(); }
    void setWidth(double w) { setSize({ w, m_size.height() }); }
    void setHeight(double h) { setSize({ m_size.width(), h }); }
    Q_INVOKABLE void setSize(const QSizeF &size);
    void setInsets(const QMarginsF &insets);
    bool isWide() const { return AdaptiveLayout::isWideLayout(m_size, FoldScope::instance()->state()); }
    double sideRailWidth() const { return AdaptiveLayout::sideRailWidth(m_size, m_insets); }
    // Empty space below scrolling content that keeps it clear of the floating tab bar.
    Q_INVOKABLE double shellContentBottomInset() const { return m_insets.bottom() + 140; }

Q_SIGNALS:
    void changed();

private:
    QSizeF m_size;
    QMarginsF m_insets;
};

/*
 * Exposes the look and state of the code row to QML as properties that feed a single paint call.
 * Every setter goes through set(), which stores the value, sends both notifications and schedules
 * a repaint, so a new property needs a field, a getter and such a setter. The fitted width, left
 * edge and current index are computed on request instead of being stored, which means QML bindings
 * to them refresh only when their signals fire.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// The drawing under the one-time code input (ZUVerificationCode.qml): the cells in one of four
// styles, the current cell while the input has the focus, and the typed characters. Geometry
// comes from VerificationCodeLayout; it repaints when the text, the focus or a colour changes.
class CodeCustomPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int codeLength READ codeLength WRITE setCodeLength NOTIFY changed)
    Q_PROPERTY(double cellWidth READ cellWidth WRITE setCellWidth NOTIFY changed)
    Q_PROPERTY(CodeStyle codeStyle READ codeStyle WRITE setCodeStyle NOTIFY changed)
    Q_PROPERTY(CodeMode codeMode READ codeMode WRITE setCodeMode NOTIFY changed)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY changed)
    Q_PROPERTY(QColor cellBackground READ cellBackground WRITE setCellBackground NOTIFY changed)
    Q_PROPERTY(double borderWidth READ borderWidth WRITE setBorderWidth NOTIFY changed)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY changed)
    Q_PROPERTY(QColor currentCellColor READ currentCellColor WRITE setCurrentCellColor NOTIFY changed)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY changed)
    Q_PROPERTY(QColor digitColor READ digitColor WRITE setDigitColor NOTIFY changed)
    Q_PROPERTY(double digitSize READ digitSize WRITE setDigitSize NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY changed)
    // The fitted cells, for the element's tests: their width and the first one's left edge.
    Q_PROPERTY(double fittedCellWidth READ fittedCellWidth NOTIFY geometryChanged)
    Q_PROPERTY(double cellsLeft READ cellsLeft NOTIFY geometryChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
public:
    // Form draws one shared frame with dividers, Rectangle a box for each cell, Line a stroke
    // under each cell, and Circle a dot for each cell not yet typed.
    enum class CodeStyle { Form, Rectangle, Line, Circle };
    Q_ENUM(CodeStyle)
    enum class CodeMode { Text };
    Q_ENUM(CodeMode)

    explicit CodeCustomPainter(QQuickItem *parent = nullptr);

    int codeLength() const { return m_codeLength; }
    // Negative lengths become 0, which draws nothing. Clamping comes before the comparison in
    // set(), so going from 0 to -3 is no change.
    void setCodeLength(int v) { set(m_codeLength, std::max(0, v)); }
    double cellWidth() const { return m_cellWidth; }
    void setCellWidth(double v) { set(m_cellWidth, v); }
    CodeStyle codeStyle() const { return m_style; }
    void setCodeStyle(CodeStyle v) { set(m_style, v); }
    CodeMode codeMode() const { return m_mode; }
    void setCodeMode(CodeMode v) { set(m_mode, v); }
    QString text() const { return m_text; }
    void setText(const QString &v) { set(m_text, v); }
    bool focused() const { return m_focused; }
    void setFocused(bool v) { set(m_focused, v); }
    QColor cellBackground() const { return m_cellBackground; }
    void setCellBackground(const QColor &v) { set(m_cellBackground, v); }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double v) { set(m_borderWidth, v); }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor &v) { set(m_borderColor, v); }
    QColor currentCellColor() const { return m_currentCellColor; }
    void setCurrentCellColor(const QColor &v) { set(m_currentCellColor, v); }
    double cornerRadius() const { return m_radius; }
    void setCornerRadius(double v) { set(m_radius, v); }
    QColor digitColor() const { return m_digitColor; }
    void setDigitColor(const QColor &v) { set(m_digitColor, v); }
    double digitSize() const { return m_digitSize; }
    void setDigitSize(double v) { set(m_digitSize, v); }
    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &v) { set(m_fontFamily, v); }

    // The width after fitting, which can be smaller than the cellWidth asked for: six cells of 46
    // in a width of 240 give 40.
    double fittedCellWidth() const;
    double cellsLeft() const;
    // Depends on the text length, the code length and the focus, all of which change through
    // set(), so the shared signal covers it.
    int currentIndex() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    // One signal serves all the writable properties, so changing any of them makes QML re-evaluate
    // bindings to the others too.
    void changed();
    // Sent on a resize and also on each property change, since the code length and cell width
    // alter the fitted cells.
    void geometryChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    template<typename T> void set(T &field, const T &value)
    {
        // Stops needless repaints, and ends the loop when a QML binding writes back the value it
        // has just read.
        if (field == value)
            return;
        // Stored before the signals go out, because handlers read the new value through the
        // getters.
        field = value;
        Q_EMIT changed();
        Q_EMIT geometryChanged();
        // Only schedules a paint, so several properties set in a row are normally drawn once, in
        // the next frame.
        update();
    }

    int m_codeLength = 6;
    // A wish rather than a promise: it is used when the row fits, and -1 asks for equal shares of
    // the whole width.
    double m_cellWidth = 46;
    CodeStyle m_style = CodeStyle::Form;
    CodeMode m_mode = CodeMode::Text;
    QString m_text;
    bool m_focused = false;
    QColor m_cellBackground = Qt::white;
    // Also the pen width of the highlight, and half of it is the inset of framed cells.
    double m_borderWidth = 1;
    // Fills the dots in the Circle style, which has no outlines.
    QColor m_borderColor = Qt::lightGray;
    QColor m_currentCellColor = Qt::black;
    // Read by the Form and Rectangle styles; Line and Circle ignore it.
    double m_radius = 12;
    QColor m_digitColor = Qt::black;
    double m_digitSize = 28;
    // While empty, the application's default font family is used.
    QString m_fontFamily;
};

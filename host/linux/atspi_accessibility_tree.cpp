/*
 * Finds the accessible element under a screen point and reads its role, place and text from other
 * processes over the AT-SPI D-Bus. elementAtPoint() first asks the X server which window is on
 * top, then picks the AT-SPI frame belonging to that window and descends from it to the deepest
 * element at the point. It also opens the bus connection, without which the reading methods return
 * nothing. Those methods go through call(), which blocks but stays within the shared m_deadline.
 * Replies come from other programs, so their types are checked before values are taken out, and a
 * failure becomes an empty result.
 */
#include "atspi_accessibility_tree.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <algorithm>
#include <atspi/atspi-constants.h>
#include <cstdlib>
#include <limits>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

const QString registryService = u"org.a11y.atspi.Registry"_s;
const QString rootPath = u"/org/a11y/atspi/accessible/root"_s;
const QString nullPath = u"/org/a11y/atspi/null"_s;
const QString accessibleInterface = u"org.a11y.atspi.Accessible"_s;
const QString componentInterface = u"org.a11y.atspi.Component"_s;
const QString textInterface = u"org.a11y.atspi.Text"_s;
constexpr uint screenCoordinates = ATSPI_COORD_TYPE_SCREEN;
// These limits bound the work when an application reports huge child counts or a tree that loops
// back on itself.
constexpr int maxApplications = 256;
constexpr int maxFrames = 64;
constexpr int maxDepth = 32;

// Accepts either D-Bus integer type, as long as the value fits an int: an unsigned 3,000,000,000
// is above 2,147,483,647 and gives nothing instead of wrapping to a negative number.
std::optional<int> intValue(const QVariant &v)
{
    if (v.typeId() == QMetaType::Int)
        return v.toInt();
    if (v.typeId() == QMetaType::UInt && v.toUInt() <= uint(std::numeric_limits<int>::max()))
        return int(v.toUInt());
    return std::nullopt;
}

// Structures arrive as an undecoded QDBusArgument. The signature is compared before extraction
// because the stream operators do not report a mismatch through a return value; a struct of four
// doubles, for instance, gives nothing here.
std::optional<QRect> rectFromStruct(const QVariant &v)
{
    if (v.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != u"(iiii)"_s)
        return std::nullopt;
    int x = 0, y = 0, w = 0, h = 0;
    arg.beginStructure();
    arg >> x >> y >> w >> h;
    arg.endStructure();
    return QRect(x, y, w, h);
}

} // namespace

// Qt keeps bus connections in a process-wide table by name. The object's address in the name gives
// two live readers separate connections, so one closing its own leaves the other's open.
AtspiAccessibilityTree::AtspiAccessibilityTree(qint64 ownPid)
    : m_ownPid(ownPid)
    , m_connectionName(u"merlowave-atspi-reader-%1"_s.arg(quintptr(this)))
{ }

// m_bus is set only after a successful connect, as connectBus() releases the name itself on
// failure. xcb_connect() returns an object even when connecting failed, and that one has to be
// released too, so m_x is tested for null and not for errors.
AtspiAccessibilityTree::~AtspiAccessibilityTree()
{
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_x)
        xcb_disconnect(m_x);
}

// Tells whether a bus could be reached, without starting one: a launcher that is merely
// activatable counts, since connectBus() will wake it by asking for the address. If the list of
// activatable names cannot be fetched, it reads as empty and the answer is false.
bool AtspiAccessibilityTree::busAvailable()
{
    if (!qEnvironmentVariableIsEmpty("AT_SPI_BUS_ADDRESS"))
        return true;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected() || !session.interface())
        return false;
    const QString launcher = u"org.a11y.Bus"_s;
    if (session.interface()->isServiceRegistered(launcher))
        return true;
    return session.interface()->activatableServiceNames().value().contains(launcher);
}

// Cheap to repeat: a live connection is reused, and one that has dropped is replaced.
bool AtspiAccessibilityTree::connectBus()
{
    if (m_bus && m_bus->isConnected())
        return true;
    if (m_bus) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_bus.reset();
        // Bus names are handed out by one bus instance, so after a reconnect the same name may
        // belong to another process and the remembered ids no longer hold.
        m_pids.clear();
    }
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return false;
        // Asking for the address starts the accessibility bus when nothing has yet.
        QDBusMessage ask = QDBusMessage::createMethodCall(
            u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s);
        // This goes over the session bus and not through call(), so it has its own limit of 3
        // seconds, independent of m_deadline.
        const QDBusMessage reply = session.call(ask, QDBus::Block, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        address = reply.arguments().constFirst().toString();
    }
    if (address.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!bus.isConnected()) {
        // A failed connection still occupies its name. Without this, the next connectToBus() under
        // that name would hand back the dead connection instead of trying again.
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    m_bus = bus;
    return true;
}

// The single gate for calls on the accessibility bus. It sends nothing when there is no
// connection, the deadline has passed or the element has no usable address, so a long walk ends
// soon after time runs out: each further call returns at once.
std::optional<QList<QVariant>> AtspiAccessibilityTree::call(const AccessibleElement &element,
    const QString &interface, const QString &method, const QList<QVariant> &arguments)
{
    if (!m_bus || m_deadline.hasExpired() || element.service.isEmpty() || !element.path.startsWith(u'/'))
        return std::nullopt;
    const qint64 remaining = m_deadline.remainingTime();
    // A deadline that never expires reports -1 remaining, which leaves just the per-call limit.
    // Otherwise the smaller one counts: with 40 ms left, a call waits 40 ms at most. The lower
    // bound of 1 below covers the deadline running out between the check above and this line.
    const int timeout = remaining < 0 ? callTimeoutMs : int(std::min<qint64>(callTimeoutMs, remaining));
    QDBusMessage message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus->call(message, QDBus::Block, std::max(timeout, 1));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.arguments();
}

// Properties.Get wraps its answer in a D-Bus variant. This removes that one layer; the type of the
// inner value is still unchecked, so callers test it themselves.
std::optional<QVariant> AtspiAccessibilityTree::property(
    const AccessibleElement &element, const QString &interface, const QString &name)
{
    const auto reply = call(element, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, { interface, name });
    if (!reply || reply->isEmpty() || reply->constFirst().userType() != qMetaTypeId<QDBusVariant>())
        return std::nullopt;
    return reply->constFirst().value<QDBusVariant>().variant();
}

// Decodes an object reference, a pair of bus name and object path. AT-SPI has a special null path
// for "no such object", which becomes an empty result here. The process id is not part of the
// reply: the caller passes the one it already knows.
std::optional<AccessibleElement> AtspiAccessibilityTree::reference(const QVariant &value, qint64 pid)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != u"(so)"_s)
        return std::nullopt;
    QString service;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> service >> path;
    arg.endStructure();
    if (service.isEmpty() || path.path().isEmpty() || path.path() == nullPath)
        return std::nullopt;
    return AccessibleElement { service, path.path(), pid };
}

// Asks the bus daemon itself, not the application, so the id does not depend on what the
// application claims. Successful answers are remembered; failures are not, and are asked again
// next time.
std::optional<qint64> AtspiAccessibilityTree::processOf(const QString &service)
{
    if (const auto it = m_pids.constFind(service); it != m_pids.cend())
        return *it;
    const AccessibleElement bus { u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s };
    const auto reply = call(bus, u"org.freedesktop.DBus"_s, u"GetConnectionUnixProcessID"_s, { service });
    if (!reply || reply->isEmpty() || reply->constFirst().typeId() != QMetaType::UInt)
        return std::nullopt;
    const qint64 pid = reply->constFirst().toUInt();
    // Keeps the cache from growing without end as applications come and go. Dropping everything
    // costs only repeated questions.
    if (m_pids.size() > 1024)
        m_pids.clear();
    m_pids.insert(service, pid);
    return pid;
}

// Opens the X connection on first use and keeps it. An empty result means the X server could not
// be asked; a result with `known` set but `window` unset means the point lies over the bare root
// window.
AtspiAccessibilityTree::WindowAt AtspiAccessibilityTree::windowAt(QPoint point)
{
    if (!m_x) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return {};
        int screenNumber = 0;
        m_x = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_x))
            return {};
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_x));
        // xcb_connect() reports which screen the display name selects; the list of screens can be
        // reached only by stepping through it. If it runs out, m_root stays 0 and the check below
        // refuses the lookup.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.rem ? it.data->root : 0;
        const char atomName[] = "_NET_WM_PID";
        if (xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(m_x, xcb_intern_atom(m_x, 1, sizeof atomName - 1, atomName), nullptr)) {
            m_pidAtom = atom->atom;
            free(atom);
        }
    }
    if (xcb_connection_has_error(m_x) || !m_root || !m_pidAtom)
        return {};
    // From the root down through the windows under the point to the first one that names
    // its process (a window manager's frame does not; the client window inside it does).
    WindowAt result { true, false, std::nullopt, {} };
    xcb_window_t window = m_root;
    for (int depth = 0; depth < 8; ++depth) {
        // Translating from the root into `window` also names the child of `window` that contains
        // the point. The first round, with the root as target, thus yields the top-level window,
        // and each later round goes one level deeper.
        xcb_translate_coordinates_reply_t *hit = xcb_translate_coordinates_reply(m_x,
            xcb_translate_coordinates(m_x, m_root, window, qint16(point.x()), qint16(point.y())), nullptr);
        const xcb_window_t child = hit ? hit->child : XCB_WINDOW_NONE;
        free(hit);
        if (child == XCB_WINDOW_NONE)
            return result;
        window = child;
        result.window = true;
        // The geometry request is sent before waiting for the translation, so one wait covers
        // both. Geometry gives a position relative to the parent, hence the origin comes from
        // translating 0, 0 into root coordinates and only the size is taken from here.
        const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(m_x, window);
        xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
            m_x, xcb_translate_coordinates(m_x, window, m_root, 0, 0), nullptr);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(m_x, geometryAsked, nullptr);
        if (origin && geometry)
            result.frames.append(QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height));
        free(origin);
        free(geometry);
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_x, xcb_get_property(m_x, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (reply) {
            // The property must hold one 32-bit number; the length is checked before the value is
            // read through the pointer. A missing, malformed or zero id counts as unnamed and the
            // descent goes on.
            const bool found = reply->format == 32 && xcb_get_property_value_length(reply) >= 4;
            const quint32 pid = found ? *static_cast<const quint32 *>(xcb_get_property_value(reply)) : 0;
            free(reply);
            if (found && pid > 0) {
                result.pid = qint64(pid);
                return result;
            }
        }
    }
    // Eight levels down and still no process named: the window is known but `pid` stays empty, so
    // elementAtPoint() can match it by its frames alone.
    return result;
}

// Compares all four edges, so a difference in size counts as much as a shift: spans of 100 to 499
// and 100 to 899 agree on the left but are 400 apart on the right. The tolerance allows for small
// disagreements between the toolkit and the X server.
bool AtspiAccessibilityTree::sameFrame(const QRect &accessible, const QRect &window)
{
    if (accessible.isEmpty() || window.isEmpty())
        return false;
    return qAbs(accessible.left() - window.left()) <= frameTolerance
        && qAbs(accessible.top() - window.top()) <= frameTolerance
        && qAbs(accessible.right() - window.right()) <= frameTolerance
        && qAbs(accessible.bottom() - window.bottom()) <= frameTolerance;
}

// The state set arrives as 32-bit words, low word first, and is joined so that state number n is
// bit n: state 35 is bit 3 of the second word. Absent words count as zero, and words past the
// second are ignored.
std::optional<quint64> AtspiAccessibilityTree::states(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, u"GetState"_s);
    if (!reply || reply->isEmpty() || reply->constFirst().userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = reply->constFirst().value<QDBusArgument>();
    if (arg.currentSignature() != u"au"_s)
        return std::nullopt;
    QList<uint> words;
    arg >> words;
    quint64 bits = 0;
    if (!words.isEmpty())
        bits |= words.at(0);
    if (words.size() > 1)
        bits |= quint64(words.at(1)) << 32;
    return bits;
}

std::optional<AccessibleElement> AtspiAccessibilityTree::elementAtPoint(QPoint point)
{
    const WindowAt window = windowAt(point);
    // Our own window is answered from the process id alone, before any bus connection is made. The
    // service and path here are placeholders, not a bus address; the process id is what identifies
    // the element.
    if (window.pid && *window.pid == m_ownPid)
        return AccessibleElement { u"own"_s, u"/"_s, m_ownPid };
    // Without the X server there is no telling which window is on top; over the bare desktop
    // background there is nothing to read.
    if (!window.known || !window.window || !connectBus())
        return std::nullopt;
    const std::optional<qint64> &windowPid = window.pid;
    // The top-level window and the one inside it (a window manager's frame and the client);
    // the windows deeper down are parts of the client.
    const QList<QRect> topFrames = window.frames.mid(0, 2);
    const auto matchesWindow = [&topFrames](const QRect &extents) {
        return std::any_of(topFrames.cbegin(), topFrames.cend(),
            [&extents](const QRect &frame) { return sameFrame(extents, frame); });
    };

    // The frame of the window on top: of its process when the window names one, then the one
    // whose place and size are the window's. A window that names no process is only ever
    // matched by place and size: the frame of another application beneath it would give
    // a word the user cannot see.
    const AccessibleElement desktop { registryService, rootPath };
    std::optional<AccessibleElement> chosen;
    bool chosenMatches = false;
    // The registry's root lists the running applications as its children. Each one's bus name
    // leads to its process, and applications that cannot be the window's owner are passed over
    // before their frames are asked for.
    for (const AccessibleElement &app : children(desktop, maxApplications)) {
        const std::optional<qint64> pid = processOf(app.service);
        if (!pid || *pid == m_ownPid || (windowPid && *pid != *windowPid))
            continue;
        for (AccessibleElement frame : children(AccessibleElement { app.service, rootPath }, maxFrames)) {
            // A frame must be showing and not minimised, as a hidden one can still report the
            // extents it had on screen. If its states cannot be read it is skipped.
            const std::optional<quint64> bits = states(frame);
            if (!bits || !(*bits & (quint64(1) << ATSPI_STATE_SHOWING))
                || (*bits & (quint64(1) << ATSPI_STATE_ICONIFIED)))
                continue;
            const std::optional<QRect> extents = this->frame(frame);
            if (!extents || !extents->contains(point))
                continue;
            const bool matches = matchesWindow(*extents);
            // A frame that contains the point but differs from the window is kept as a fallback
            // only when the window named its process.
            if (!matches && !windowPid)
                continue;
            // The first fallback stays until an exact match replaces it. If a process has frames A
            // and B under the point and only B has the window's place and size, A is chosen first
            // and then B takes over and ends the search.
            if (!chosen || (matches && !chosenMatches)) {
                frame.pid = *pid;
                chosen = frame;
                chosenMatches = matches;
            }
            if (chosenMatches)
                break;
        }
        if (chosenMatches || (chosen && windowPid))
            break;
    }
    if (!chosen)
        return std::nullopt;
    AccessibleElement element = *chosen;
    // Each answer may be just the next level down, so the question is repeated on the answer until
    // it yields nothing new. The last good element is kept, so a failed call midway still gives
    // its container. A child on another service ends the descent, because the process id carried
    // along would not be known to fit it.
    for (int depth = 0; depth < maxDepth; ++depth) {
        const auto reply = call(element, componentInterface, u"GetAccessibleAtPoint"_s,
            { point.x(), point.y(), screenCoordinates });
        if (!reply || reply->isEmpty())
            break;
        const std::optional<AccessibleElement> child = reference(reply->constFirst(), element.pid);
        if (!child || *child == element || child->service != element.service)
            break;
        element = *child;
    }
    return element;
}

std::optional<AccessibleElement> AtspiAccessibilityTree::parent(const AccessibleElement &element)
{
    const std::optional<QVariant> value = property(element, accessibleInterface, u"Parent"_s);
    if (!value)
        return std::nullopt;
    return reference(*value, element.pid);
}

// Asks for the count first and then picks the way to fetch. An empty list can mean no children or
// a failed call; the two are not told apart.
QList<AccessibleElement> AtspiAccessibilityTree::children(const AccessibleElement &element, int limit)
{
    QList<AccessibleElement> result;
    const std::optional<QVariant> countValue = property(element, accessibleInterface, u"ChildCount"_s);
    const std::optional<int> count = countValue ? intValue(*countValue) : std::nullopt;
    if (!count || *count <= 0)
        return result;
    // The whole list in one reply is used only when it is expected to fit the limit. With 10,000
    // children and a limit of 64, the loop at the end makes 64 single requests instead of having
    // the application build a list of 10,000.
    if (*count <= limit) {
        const auto reply = call(element, accessibleInterface, u"GetChildren"_s);
        if (reply && !reply->isEmpty() && reply->constFirst().userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = reply->constFirst().value<QDBusArgument>();
            if (arg.currentSignature() == u"a(so)"_s) {
                arg.beginArray();
                // The limit is checked again because the list is a separate answer and may be
                // longer than the count reported a moment earlier.
                while (!arg.atEnd() && result.size() < limit) {
                    QString service;
                    QDBusObjectPath path;
                    arg.beginStructure();
                    arg >> service >> path;
                    arg.endStructure();
                    if (!service.isEmpty() && path.path() != nullPath)
                        result.append(AccessibleElement { service, path.path(), element.pid });
                }
                arg.endArray();
            }
            return result;
        }
    }
    for (int i = 0; i < std::min(*count, limit); ++i) {
        const auto reply = call(element, accessibleInterface, u"GetChildAtIndex"_s, { i });
        // A failed call ends the loop, so an application that has stopped answering does not cost
        // one timeout per child. A null reference is different: that index is skipped and the rest
        // still read.
        if (!reply || reply->isEmpty())
            break;
        if (const auto child = reference(reply->constFirst(), element.pid))
            result.append(*child);
    }
    return result;
}

QString AtspiAccessibilityTree::roleName(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, u"GetRoleName"_s);
    if (!reply || reply->isEmpty() || reply->constFirst().typeId() != QMetaType::QString)
        return {};
    // Only for the log line: short, and nothing that could start a line of its own.
    QString name = reply->constFirst().toString().left(64);
    for (QChar &c : name) {
        if (!c.isPrint())
            c = u'?';
    }
    return name;
}

// False also covers a role that could not be read, so it does not prove the element is something
// else.
bool AtspiAccessibilityTree::isStaticText(const AccessibleElement &element)
{
    const auto reply = call(element, accessibleInterface, u"GetRole"_s);
    if (!reply || reply->isEmpty() || reply->constFirst().typeId() != QMetaType::UInt)
        return false;
    const uint role = reply->constFirst().toUInt();
    return role == ATSPI_ROLE_LABEL || role == ATSPI_ROLE_STATIC;
}

std::optional<QRect> AtspiAccessibilityTree::frame(const AccessibleElement &element)
{
    const auto reply = call(element, componentInterface, u"GetExtents"_s, { screenCoordinates });
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return rectFromStruct(reply->constFirst());
}

// The offset is passed on as received, including a negative one, which AT-SPI uses for no
// character at the point. Callers have to check the range before using it.
std::optional<int> AtspiAccessibilityTree::offsetAtPoint(const AccessibleElement &element, QPoint point)
{
    const auto reply
        = call(element, textInterface, u"GetOffsetAtPoint"_s, { point.x(), point.y(), screenCoordinates });
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return intValue(reply->constFirst());
}

// Unlike GetExtents, this method returns four separate values and not one structure, so
// rectFromStruct() does not apply and the number of values is checked instead.
std::optional<QRect> AtspiAccessibilityTree::characterExtents(const AccessibleElement &element, int offset)
{
    const auto reply = call(element, textInterface, u"GetCharacterExtents"_s, { offset, screenCoordinates });
    if (!reply || reply->size() != 4)
        return std::nullopt;
    const auto x = intValue(reply->at(0)), y = intValue(reply->at(1));
    const auto w = intValue(reply->at(2)), h = intValue(reply->at(3));
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

std::optional<int> AtspiAccessibilityTree::characterCount(const AccessibleElement &element)
{
    const std::optional<QVariant> value = property(element, textInterface, u"CharacterCount"_s);
    return value ? intValue(*value) : std::nullopt;
}

std::optional<QString> AtspiAccessibilityTree::text(const AccessibleElement &element, int start, int end)
{
    if (end < start)
        return std::nullopt;
    const auto reply = call(element, textInterface, u"GetText"_s, { start, end });
    if (!reply || reply->isEmpty() || reply->constFirst().typeId() != QMetaType::QString)
        return std::nullopt;
    // Offsets count whole characters while QString counts UTF-16 units, and a character such as an
    // emoji takes two. Ten characters may therefore come back as up to 20 units; 21 is refused by
    // the check below.
    const QString text = reply->constFirst().toString();
    // More than was asked for is an answer to another question.
    if (text.size() > 2 * qsizetype(end - start))
        return std::nullopt;
    return text;
}

// Reads the text from its start, cut at maxTextCharacters. An element with zero characters gives
// an empty string without a further call, which keeps "has no text" apart from "could not be
// read".
std::optional<QString> AtspiAccessibilityTree::value(const AccessibleElement &element)
{
    const std::optional<int> count = characterCount(element);
    if (!count || *count < 0)
        return std::nullopt;
    if (*count == 0)
        return QString();
    return text(element, 0, std::min(*count, maxTextCharacters));
}

std::optional<QString> AtspiAccessibilityTree::stringValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// An element whose name is empty gives an empty string; no value means the property could not be
// read or was not a string.
std::optional<QString> AtspiAccessibilityTree::name(const AccessibleElement &element)
{
    const std::optional<QVariant> v = property(element, accessibleInterface, u"Name"_s);
    return v ? stringValue(*v) : std::nullopt;
}

std::optional<QString> AtspiAccessibilityTree::description(const AccessibleElement &element)
{
    const std::optional<QVariant> v = property(element, accessibleInterface, u"Description"_s);
    return v ? stringValue(*v) : std::nullopt;
}

/*
 * Turns platform window events into the window messages and input-device state the game reads, and
 * provides a window that needs no display. HeadlessWindow::Create installs Pump as the event pump.
 * Pump drains the queued WindowEvents in order through EventTranslator::Deliver, which posts
 * messages such as WM_SIZE, WM_ACTIVATE and WM_CHAR and updates InputDevices. Text arrives as
 * UTF-8 and is decoded one code point at a time, then mapped to a single-byte character code.
 * Codes the table cannot express are dropped.
 */
#include "Platform/Window.h"

#include "Platform/Input.h"

#include <cstdlib>
#include <cstring>

namespace Platform {

namespace {

// Code points of bytes 0x80 to 0xBF of Windows-1251 (0 marks the unused
// byte 0x98); 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::uint16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Decodes one UTF-8 sequence at `text`; returns its length, 0 at the end,
// and sets `codePoint` to 0xFFFFFFFF for a malformed sequence.
int DecodeUtf8(const unsigned char* text, std::uint32_t& codePoint)
{
    // A zero lead byte is the terminator, which is what stops PostText's loop.
    const unsigned char lead = text[0];
    if (lead == 0)
        return 0;
    int length = 1;
    std::uint32_t value = lead;
    if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else if (lead >= 0xE0) {
        // Leads 0xF5 to 0xFF fall here with a length of 1 and are rejected below, as are leads
        // 0x80 to 0xC1 in the branch after next.
        length = lead <= 0xEF ? 3 : 1;
        value = lead & 0x0Fu;
    } else if (lead >= 0xC2) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0x80) {
        codePoint = 0xFFFFFFFFu;
        return 1;
    }
    if (length == 1 && lead >= 0x80) {
        codePoint = 0xFFFFFFFFu;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        if ((text[i] & 0xC0u) != 0x80u) {
            codePoint = 0xFFFFFFFFu;
            // Returning only the bytes read so far lets the caller re-read the byte that broke the
            // sequence as a new lead, including a terminator.
            return i;
        }
        value = (value << 6) | (text[i] & 0x3Fu);
    }
    static constexpr std::uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The smallest value for each length rejects overlong forms. For example, C0 80 never reaches
    // here, but E0 80 80 decodes to 0, below 0x800, and is rejected, as are surrogates and values
    // beyond U+10FFFF.
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFFFFFFu;
    codePoint = value;
    return length;
}

void Post(std::uint32_t id, std::int64_t wParam, std::int64_t lParam = 0)
{
    WindowMessage message;
    message.message = id;
    message.wParam = wParam;
    message.lParam = lParam;
    PostMessage(message);
}

// Keys that type a control character, as keyboard translation gives them.
int ControlCharacterOfKey(int code)
{
    switch (code) {
    case DIK_BACK:
        return 8;
    case DIK_TAB:
        return 9;
    case DIK_RETURN:
    case DIK_NUMPADENTER:
        return 13;
    case DIK_ESCAPE:
        return 27;
    default:
        return -1;
    }
}

} // namespace

WindowEvent WindowEvent::Make(Kind kind, int code, int x, int y)
{
    WindowEvent event;
    event.kind = kind;
    event.code = code;
    event.x = x;
    event.y = y;
    return event;
}

WindowEvent WindowEvent::MakeText(const char* utf8)
{
    WindowEvent event;
    event.kind = Text;
    // Copies at most one byte less than the buffer, so longer text is cut short.
    std::strncpy(event.text, utf8, sizeof event.text - 1);
    return event;
}

int CharacterCodeFromCodePoint(std::uint32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<int>(codePoint);
    // Cyrillic letters map by offset: D0 AF decodes to U+042F, which becomes 0x42F - 0x410 + 0xC0
    // = 0xDF.
    if (codePoint >= 0x0410 && codePoint <= 0x044F)
        return static_cast<int>(codePoint - 0x0410 + 0xC0);
    for (int i = 0; i < 64; ++i) {
        // The zero entry is skipped so that no code point can match the unused byte.
        if (kUpperHalf[i] != 0 && kUpperHalf[i] == codePoint)
            return 0x80 + i;
    }
    return -1;
}

void EventTranslator::SetClientSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void EventTranslator::PostText(const char* utf8)
{
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    std::uint32_t codePoint = 0;
    while (int length = DecodeUtf8(text, codePoint)) {
        text += length;
        const int code = codePoint == 0xFFFFFFFFu ? -1 : CharacterCodeFromCodePoint(codePoint);
        // Malformed sequences and code points with no character code post nothing. Code 0 cannot
        // occur, because the decoder stops at a zero byte.
        if (code > 0)
            Post(WM_CHAR, code);
    }
}

void EventTranslator::SendCursorOnce()
{
    if (m_cursorSent)
        return;
    m_cursorSent = true;
    WindowMessage message;
    message.message = WM_SETCURSOR;
    // Dispatched at once rather than posted, and only once until the cursor leaves the window
    // again.
    DispatchMessage(message);
}

void EventTranslator::Deliver(const WindowEvent& event)
{
    InputDevices& input = InputDevices::Get();
    // Packs the client size like a WM_SIZE lParam: 800 by 600 gives (600 << 16) | 800.
    const std::int64_t size = (static_cast<std::int64_t>(m_height & 0xFFFF) << 16) | (m_width & 0xFFFF);
    switch (event.kind) {
    case WindowEvent::Close:
        Post(WM_CLOSE, 0);
        break;
    case WindowEvent::Quit:
        PostQuitMessage(0);
        break;
    case WindowEvent::FocusGained:
        // The high word tells the procedure that a minimised window was
        // activated, which must not resume the game.
        Post(WM_ACTIVATE, WA_ACTIVE | (m_minimized ? (std::int64_t{1} << 16) : 0));
        break;
    case WindowEvent::FocusLost:
        input.LoseFocus();
        Post(WM_ACTIVATE, WA_INACTIVE | (m_minimized ? (std::int64_t{1} << 16) : 0));
        break;
    case WindowEvent::Minimized:
        m_minimized = true;
        // A minimised window reports a size of 0.
        Post(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case WindowEvent::Restored:
        m_minimized = false;
        Post(WM_SIZE, SIZE_RESTORED, size);
        break;
    case WindowEvent::Maximized:
        m_minimized = false;
        Post(WM_SIZE, SIZE_MAXIMIZED, size);
        break;
    case WindowEvent::Text:
        PostText(event.text);
        break;
    case WindowEvent::KeyDown: {
        // The range check keeps the code within the keyboard state before narrowing it to a byte.
        // The control character is still posted for any code.
        if (event.code > 0 && event.code < kKeyboardStateSize)
            input.SetKey(static_cast<std::uint8_t>(event.code), true);
        const int character = ControlCharacterOfKey(event.code);
        if (character >= 0)
            Post(WM_CHAR, character);
        break;
    }
    case WindowEvent::KeyUp:
        if (event.code > 0 && event.code < kKeyboardStateSize)
            input.SetKey(static_cast<std::uint8_t>(event.code), false);
        break;
    case WindowEvent::MouseMotion:
        input.AddMouseMotion(event.x, event.y);
        SendCursorOnce();
        break;
    case WindowEvent::CursorEntered:
        SendCursorOnce();
        break;
    case WindowEvent::CursorLeft:
        // Re-arms SendCursorOnce for the next time the cursor enters or moves.
        m_cursorSent = false;
        break;
    case WindowEvent::MouseWheel:
        input.AddWheel(event.y);
        break;
    case WindowEvent::MouseButtonDown:
    case WindowEvent::MouseButtonUp:
        input.SetMouseButton(event.code, event.kind == WindowEvent::MouseButtonDown);
        break;
    case WindowEvent::ControllerAdded:
        input.AttachController(true);
        break;
    case WindowEvent::ControllerRemoved:
        input.AttachController(false);
        break;
    case WindowEvent::ControllerAxis:
        input.SetControllerAxis(event.code, event.x);
        break;
    case WindowEvent::ControllerPov:
        input.SetControllerPov(event.code, static_cast<std::uint32_t>(event.x));
        break;
    case WindowEvent::ControllerButtonDown:
    case WindowEvent::ControllerButtonUp:
        input.SetControllerButton(event.code, event.kind == WindowEvent::ControllerButtonDown);
        break;
    }
}

bool DisplayConfigured()
{
    // A display counts as configured when any of these variables is set and non-empty.
    for (const char* variable : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

HeadlessWindow::HeadlessWindow()
{
    // The default modes are three sizes at each of two depths, until SetDesktop replaces them.
    m_modes = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}};
}

HeadlessWindow::~HeadlessWindow()
{
    // Destroy clears the event pump that Create installed with a lambda holding this window.
    Destroy();
}

HRESULT HeadlessWindow::Create(const WindowDesc& desc)
{
    // A requested failure is used up by one Create call. A second Create on a live window also
    // fails.
    if (m_failNextCreate) {
        m_failNextCreate = false;
        return E_FAIL;
    }
    if (m_created)
        return E_FAIL;
    m_desc = desc;
    m_created = true;
    m_translator.SetClientSize(desc.width, desc.height);
    SetEventPump([this](int waitMilliseconds) { Pump(waitMilliseconds); });
    return S_OK;
}

void HeadlessWindow::Destroy()
{
    if (!m_created)
        return;
    m_created = false;
    SetEventPump(nullptr);
}

void HeadlessWindow::SetIcon(int width, int height, const std::uint32_t* texels)
{
    m_iconWidth = width;
    m_iconHeight = height;
    // texels must hold width times height entries.
    m_icon.assign(texels, texels + static_cast<std::size_t>(width) * height);
}

void HeadlessWindow::GetClientSize(int& width, int& height) const
{
    // Reports 0 by 0 while no window exists.
    width = m_created ? m_desc.width : 0;
    height = m_created ? m_desc.height : 0;
}

void HeadlessWindow::GetDesktopSize(int& width, int& height)
{
    width = m_desktopWidth;
    height = m_desktopHeight;
}

std::vector<ScreenMode> HeadlessWindow::GetDisplayModes(int bitsPerPixel)
{
    std::vector<ScreenMode> modes;
    for (const ScreenMode& mode : m_modes) {
        if (mode.bitsPerPixel == bitsPerPixel)
            modes.push_back(mode);
    }
    return modes;
}

void HeadlessWindow::SetDesktop(int width, int height, std::vector<ScreenMode> modes)
{
    m_desktopWidth = width;
    m_desktopHeight = height;
    m_modes = std::move(modes);
}

void HeadlessWindow::Pump(int waitMilliseconds)
{
    // The wait is only recorded: the pump never blocks and returns once the queue is empty.
    m_lastWait = waitMilliseconds;
    // Events leave the queue in the order they were added, and each is removed before delivery.
    while (!m_pending.empty()) {
        const WindowEvent event = m_pending.front();
        m_pending.pop_front();
        m_translator.Deliver(event);
    }
}

} // namespace Platform

/*
 * Turns a dialog's template data into the byte stream of an extended dialog template that Windows
 * can create a window from. BuildDialogTemplate writes the header, then the optional font block,
 * then one record per control through a TemplateWriter, asking Win32Style, Win32ClassName and
 * ClassAtom how each control is to be made. The field order is fixed by the format, so a field
 * left out or moved shifts everything after it.
 */
#include "ui/win32/dialog_template_builder.h"

#include <cstring>

namespace win32ui {
namespace {

// Writes the little-endian words of a DLGTEMPLATEEX.
class TemplateWriter {
public:
    void Word(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // A negative value keeps its two's complement bits: -1 is written as 0xFFFF.
    void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    // A NUL-terminated UTF-16 string.
    void Text(std::u16string_view text) {
        for (const char16_t c : text) {
            Word(static_cast<std::uint16_t>(c));
        }
        // An empty text is just this word, which the dialog format reads as no text.
        Word(0);
    }
    // A resource or class given by number rather than by name.
    void Ordinal(std::uint16_t value) {
        Word(0xFFFF);
        Word(value);
    }
    // Alignment is counted from the buffer's start, which holds in memory because Finish hands out
    // 32-bit words: 26 bytes are padded to 28, and 28 stay.
    void AlignToDword() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    std::vector<std::uint32_t> Finish() {
        AlignToDword();
        std::vector<std::uint32_t> words(bytes_.size() / 4);
        std::memcpy(words.data(), bytes_.data(), bytes_.size());
        return words;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr std::uint16_t kButtonAtom = 0x0080;
constexpr std::uint16_t kEditAtom = 0x0081;
constexpr std::uint16_t kStaticAtom = 0x0082;
constexpr std::uint16_t kComboBoxAtom = 0x0085;

// The predefined classes go by their atoms, as a resource compiler writes them.
std::uint16_t ClassAtom(std::u16string_view name) {
    if (name == u"Button") {
        return kButtonAtom;
    }
    if (name == u"Edit") {
        return kEditAtom;
    }
    if (name == u"Static") {
        return kStaticAtom;
    }
    if (name == u"ComboBox") {
        return kComboBoxAtom;
    }
    // 0 is no atom: the caller then writes the class by name. The comparisons above are
    // case-sensitive.
    return 0;
}

constexpr std::uint16_t kFontWeightNormal = 400;
constexpr std::uint8_t kDefaultCharset = 1;

}  // namespace

std::uint32_t Win32Style(const ControlTemplate& control) {
    constexpr std::uint32_t kLinkTransparent = 0x0001;  // LWS_TRANSPARENT
    if (control.kind == ControlKind::SysLink) {
        return control.style | kLinkTransparent;
    }
    return control.style;
}

std::u16string_view Win32ClassName(const ControlTemplate& control) {
    if (control.kind == ControlKind::MfcLink) {
        return u"Button";
    }
    return control.className;
}

std::vector<std::uint32_t> BuildDialogTemplate(const DialogTemplate& dialog) {
    TemplateWriter out;
    out.Word(1);       // dlgVer
    out.Word(0xFFFF);  // signature: the extended template
    out.Dword(0);      // helpID
    out.Dword(dialog.exStyle);
    out.Dword(dialog.style);
    out.Word(static_cast<std::uint16_t>(dialog.controls.size()));
    out.Short(0);  // x, y: the host places the window
    out.Short(0);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the standard dialog class
    out.Text(dialog.caption);
    // The font block may exist only with this style bit: without it Windows would read the font's
    // words as the start of the first control.
    if ((dialog.style & dlgstyle::kDsSetFont) != 0) {
        out.Word(static_cast<std::uint16_t>(dialog.fontPointSize));
        out.Word(kFontWeightNormal);
        out.Byte(0);  // not italic
        out.Byte(kDefaultCharset);
        out.Text(dialog.fontFace);
    }

    for (const ControlTemplate& control : dialog.controls) {
        // Each control record has to start on a DWORD boundary, while the texts before it can end
        // at any even offset.
        out.AlignToDword();
        out.Dword(0);  // helpID
        out.Dword(control.exStyle);
        out.Dword(Win32Style(control));
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        out.Dword(static_cast<std::uint32_t>(control.id));
        const std::u16string_view className = Win32ClassName(control);
        if (const std::uint16_t atom = ClassAtom(className); atom != 0) {
            out.Ordinal(atom);
        } else {
            out.Text(className);
        }
        // An icon static has its icon's resource number where other controls have their text.
        if (control.kind == ControlKind::StaticIcon) {
            out.Ordinal(static_cast<std::uint16_t>(control.iconResource));
        } else {
            out.Text(control.text);
        }
        out.Word(0);  // no creation data
    }
    return out.Finish();
}

}  // namespace win32ui

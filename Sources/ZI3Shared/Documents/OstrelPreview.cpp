/*
 * Builds a document's preview page as one HTML string. html takes the presets in the document's
 * own order and renders up to maximumDisplayedPresets of them through card and switchRow. It wraps
 * them in a fixed page with an inline stylesheet, a content security policy and the text from
 * title. escape is the single point where document text enters the markup: it first cuts the text
 * to 512 characters, then replaces five HTML-special characters. read only passes the file's bytes
 * to the document reader.
 */
#include "Documents/OstrelPreview.h"

#include "Files/RegularFile.h"
#include "Text/UnicodeText.h"

#include <map>
#include <string_view>

// The build fails if the preview's byte limit and the shared file reader's limit ever differ.
static_assert(OstrelPreview::maximumBytes == zi3::maximumFileBytes);

namespace OstrelPreview {

namespace {

// Counted in characters, not bytes. The limit applies to every document text that passes through
// escape and to the title.
constexpr std::size_t maximumTextCharacters = 512;

// Goes inline into the page's style element, because the page's policy admits inline styles and
// nothing else. The block for screens narrower than 650px only changes padding, heading size and
// image sizes.
const char* const styleSheet =
    ":root{color-scheme:dark}*{box-sizing:border-box}body{margin:0;background:#111820;color:#eef3f8;"
    "font:13px -apple-system,BlinkMacSystemFont,sans-serif;line-height:1.45}\n"
    "main{max-width:1100px;margin:auto;padding:18px 24px}header{display:flex;align-items:center;"
    "justify-content:space-between;gap:20px;border-bottom:1px solid #30404e;padding-bottom:10px;"
    "margin-bottom:14px}\n"
    ".brand{width:125px;height:auto}.icon{width:40px;height:40px;object-fit:contain}"
    ".brandline{display:flex;gap:16px;align-items:center}.eyebrow{color:#8cabbc;font-size:11px;"
    "letter-spacing:2px;text-transform:uppercase;margin:0 0 4px}\n"
    "h1{font-size:25px;line-height:1.15;letter-spacing:-.7px;margin:0 0 6px;overflow-wrap:anywhere}"
    "h2{font-size:17px;margin:0;overflow-wrap:anywhere}.subtitle{color:#afc2d0;margin:0 0 25px}"
    ".pill{padding:5px 10px;border:1px solid #355166;border-radius:20px;color:#62d5ed;font-size:11px;"
    "white-space:nowrap}\n"
    "article{margin-bottom:16px;border:1px solid #30404e;border-radius:14px;overflow:hidden;"
    "background:#18232d}.cardhead{padding:10px 16px;display:flex;justify-content:space-between;"
    "align-items:center;gap:18px;background:#1d2b36}\n"
    "table{width:100%;border-collapse:collapse;table-layout:fixed}th{text-align:left;font-size:10px;"
    "letter-spacing:1px;text-transform:uppercase;color:#91adbf;padding:8px 8px;border-bottom:1px solid "
    "#30404e}td{padding:6px 8px;border-bottom:1px solid #2a3945;vertical-align:middle;"
    "overflow-wrap:anywhere}th:first-child,td:first-child{padding-left:20px}tr:last-child "
    "td{border-bottom:0}.button{display:inline-flex;align-items:center;justify-content:center;width:26px;"
    "height:26px;border:1px solid #456074;border-radius:50%;font-weight:650;color:#e6f2f7}"
    ".control{font-weight:600}.detail{display:block;color:#a3b7c6;font-size:10px;margin-top:2px}"
    ".midi{font-family:ui-monospace,SFMono-Regular,Menlo,monospace;font-size:12px}.role{color:#65d9ed;"
    "font-weight:650;font-size:12px}.muted{color:#8298a8}.expression{padding:10px 16px;"
    "background:#1d2b36;border-top:1px solid #30404e;display:flex;gap:20px;justify-content:space-between;"
    "flex-wrap:wrap}.expression strong{color:#d7e5ee}.notice,footer{color:#8ca6b8;font-size:12px}"
    "footer{padding-top:2px}.empty{padding:24px;color:#afc2d0}\n"
    "@media(max-width:650px){main{padding:20px 14px}h1{font-size:25px}th,td{padding:9px 6px}"
    "th:first-child,td:first-child{padding-left:10px}.brand{width:120px}.icon{width:46px;height:46px}"
    ".cardhead{padding:14px 12px}}\n";

// Every text that comes from a document is cut and escaped here; fixed texts and numbers are not.
std::string escape(std::string_view text) {
    // Cutting comes before escaping, so the result can still grow: 512 ampersands become 2560
    // bytes.
    const std::string cut = zi3::unicode::prefixCharacters(text, maximumTextCharacters);
    std::string escaped;
    // Escaping only ever lengthens the text, so the cut size is a lower bound for the result.
    escaped.reserve(cut.size());
    // Works byte by byte. All five replaced characters are single-byte ASCII, so multi-byte UTF-8
    // sequences pass through untouched.
    for (const char character : cut) {
        switch (character) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += character;
        }
    }
    return escaped;
}

// Only a previous or next switch makes a preset dynamic. A recall switch alone leaves it static.
bool isDynamic(const ZI3MIDIPreset& preset) {
    return preset.prevSwitchIndex.has_value() || preset.nextSwitchIndex.has_value();
}

// An absent output reads as Mac, the same side the engine routes to by default.
const char* outputLabel(const std::optional<ZI3MIDIOutput>& output) {
    switch (output.value_or(ZI3MIDIOutput::mac)) {
    case ZI3MIDIOutput::mac:
        return "Mac";
    case ZI3MIDIOutput::din:
        return "DIN";
    case ZI3MIDIOutput::both:
        return "Mac + DIN";
    }
    return "Mac";
}

// Builds the table row for one switch index. The mapping comes from a linear search, and the first
// switch with that index wins.
std::string switchRow(const ZI3MIDIPreset& preset, std::int64_t index) {
    const ZI3SwitchMapping* mapping = nullptr;
    for (const ZI3SwitchMapping& candidate : preset.switches) {
        if (candidate.index == index) {
            mapping = &candidate;
            break;
        }
    }
    std::string label;
    // An unnamed or empty-named switch gets a generic label. Index 9 has its own label, and an
    // unnamed index 3, for example, reads "Switch 3".
    if (mapping != nullptr && mapping->name && !mapping->name->empty()) {
        label = *mapping->name;
    } else if (index == 9) {
        label = "Toe switch";
    } else {
        label = "Switch " + std::to_string(index);
    }
    const char* role = nullptr;
    // Comparing an empty optional with the index gives false. A switch holding several roles shows
    // the first of PREV, NEXT and RECALL SAVED. Any role hides a mapping at the same index.
    if (preset.prevSwitchIndex == index) {
        role = "PREV";
    } else if (preset.nextSwitchIndex == index) {
        role = "NEXT";
    } else if (preset.resetSwitchIndex == index) {
        role = "RECALL SAVED";
    }

    std::string row = "<tr><td><span class='button'>" + std::to_string(index) + "</span></td>";
    if (role != nullptr) {
        row += "<td class='control'>" + escape(label) + "</td><td colspan='3' class='role'>" + role +
               "<span class='detail'>Local control · no MIDI message</span></td>";
    } else if (mapping == nullptr) {
        row += "<td class='muted'>" + escape(label) + "</td><td colspan='3' class='muted'>Not assigned</td>";
    } else {
        std::string behavior = "Momentary";
        if (mapping->behavior == ZI3SwitchBehavior::toggle) {
            // The starting state comes from restoresOn, the same choice the engine uses when it
            // restores defaults.
            behavior = std::string("Toggle · starts ") + (mapping->restoresOn() ? "ON" : "OFF");
        }
        // Number, values and channel are printed as stored, with no range check. They are numbers,
        // so they need no escaping.
        const std::string number = std::to_string(mapping->number);
        const std::string values =
            "On " + std::to_string(mapping->onValue) + " · Off " + std::to_string(mapping->offValue);
        std::string message;
        std::string detail;
        switch (mapping->type) {
        case ZI3MIDIAction::cc:
            message = "CC " + number;
            detail = values;
            break;
        case ZI3MIDIAction::note:
            message = "Note " + number;
            detail = values;
            break;
        case ZI3MIDIAction::programChange:
            message = "PC " + number;
            // Program numbers are shown counting from one: PC number 0 reads "Program 1".
            detail = "Program " + std::to_string(mapping->number + 1);
            break;
        }
        // Four cells follow the button cell (control, MIDI, channel, output), matching the five
        // header columns.
        row += "<td class='control'>" + escape(label) + "<span class='detail'>" + behavior +
               "</span></td><td class='midi'>" + message + "<span class='detail'>" + detail +
               "</span></td><td class='midi'>" + std::to_string(mapping->channel) + "</td><td>" +
               outputLabel(mapping->output) + "</td>";
    }
    return row + "</tr>";
}

// Builds one article per preset, where number is its one-based position. showName is false only
// for a preset file: there the page heading already carries the name, so the card head reads
// "Switch assignments".
std::string card(const ZI3MIDIPreset& preset, std::size_t number, bool showName) {
    std::string text = "<article><div class=\"cardhead\"><h2>";
    text += showName ? std::to_string(number) + ". " + escape(preset.name) : "Switch assignments";
    text += "</h2><span class=\"pill\">";
    text += isDynamic(preset) ? "Dynamic" : "Static";
    // The five column widths add up to 100% and match the five cells each row writes. Role rows
    // and unassigned rows span the last three columns with colspan.
    text += "</span></div>\n<table aria-label=\"Switch assignments\"><colgroup><col style=\"width:10%\">"
            "<col style=\"width:31%\"><col style=\"width:29%\"><col style=\"width:10%\">"
            "<col style=\"width:20%\"></colgroup><thead><tr><th>Switch</th><th>Control</th><th>MIDI</th>"
            "<th>Ch</th><th>Output</th></tr></thead><tbody>";
    // Always nine rows, for indices 1 to 9, whether or not the preset maps them.
    for (std::int64_t index = 1; index <= 9; ++index) {
        text += switchRow(preset, index);
    }
    text += "</tbody></table><div class=\"expression\">";
    if (!preset.expression) {
        text += "<span><strong>Expression pedal</strong></span><span class='muted'>Not assigned</span>";
    } else {
        // The pedal line shows controller, channel and output; its numbers are printed without
        // escaping.
        text += "<span><strong>Expression pedal</strong></span><span class='midi'>CC " +
                std::to_string(preset.expression->controller) + " · Ch " +
                std::to_string(preset.expression->channel) + " · " + outputLabel(preset.expression->output) +
                "</span>";
    }
    return text + "</div></article>";
}

} // namespace

OstrelDocument read(const std::filesystem::path& path) {
    return OstrelDocument(zi3::readRegularFile(path));
}

// The result is cut to 512 characters here but not escaped; html escapes it. A preset file's first
// preset name is used as it is, even when empty.
std::string title(const OstrelDocument& document) {
    std::string text;
    if (document.kind() == OstrelFileKind::preset) {
        text = document.presets().empty() ? "Tambrook Preset" : document.presets().front().name;
    } else {
        text = document.kind() == OstrelFileKind::setlist ? "Tambrook Setlist" : "Tambrook Library";
        // Each level is type-checked before it is read. A non-object root, a non-object data or a
        // non-string name keeps the fallback title.
        if (document.raw.is_object()) {
            const auto data = document.raw.find("data");
            if (data != document.raw.end() && data->is_object()) {
                const auto name = data->find("name");
                if (name != data->end() && name->is_string()) {
                    text = name->get<std::string>();
                }
            }
        }
    }
    return zi3::unicode::prefixCharacters(text, maximumTextCharacters);
}

std::string html(const OstrelDocument& document) {
    // The reader guarantees that every id of the order names exactly one preset.
    std::map<ZI3UUID, const ZI3MIDIPreset*> presetsById;
    for (const ZI3MIDIPreset& preset : document.presets()) {
        presetsById.emplace(preset.id, &preset);
    }
    std::vector<const ZI3MIDIPreset*> displayed;
    // The display follows order(). An id with no preset is skipped, and a preset missing from the
    // order never appears.
    for (const ZI3UUID& id : document.order()) {
        if (const auto found = presetsById.find(id); found != presetsById.end()) {
            displayed.push_back(found->second);
        }
    }
    const std::size_t count = displayed.size();

    std::string eyebrow;
    if (document.kind() == OstrelFileKind::preset) {
        // For a preset file the label depends on the first displayed preset; with none, it reads
        // "Static preset".
        eyebrow = !displayed.empty() && isDynamic(*displayed.front()) ? "Dynamic preset" : "Static preset";
    } else {
        eyebrow = std::to_string(count) + " presets · " +
                  (document.kind() == OstrelFileKind::setlist ? "Setlist" : "Library");
    }

    std::string cards;
    // With no presets, this paragraph replaces the cards and the loop below adds nothing.
    if (count == 0) {
        cards = "<p class='empty'>This library contains no presets.</p>";
    }
    // Only the first maximumDisplayedPresets presets in order get cards, numbered from 1. Each
    // card after the first starts on a new line.
    for (std::size_t position = 0; position < std::min(count, maximumDisplayedPresets); ++position) {
        if (position > 0) {
            cards += "\n";
        }
        cards += card(*displayed[position], position + 1, document.kind() != OstrelFileKind::preset);
    }
    std::string notice;
    // Appears only past the cap: 40 presets gives "Showing the first 32 of 40 presets."
    if (count > maximumDisplayedPresets) {
        notice = "<p class='notice'>Showing the first " + std::to_string(maximumDisplayedPresets) + " of " +
                 std::to_string(count) + " presets. Open in Tambrook to view the complete library.</p>";
    }

    // Subtracting 'a' and adding 'A' upper-cases lowercase ASCII letters, which is all the three
    // extensions contain: ostlset becomes OSTLSET.
    std::string extension(zi3::fileExtension(document.kind()));
    for (char& character : extension) {
        character = static_cast<char>(character - 'a' + 'A');
    }
    // Escaped once and written twice, into the title element and the h1.
    const std::string escapedTitle = escape(title(document));

    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src cid: data:; "
        "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n<title>";
    page += escapedTitle;
    page += "</title>\n<style>\n";
    page += styleSheet;
    // Both images are referenced by content id, so they show only when the host supplies those
    // parts.
    page += "</style></head><body><main>\n<header><div class=\"brandline\"><img class=\"icon\" "
            "src=\"cid:Tambrook-Icon\" alt=\"\"><img class=\"brand\" src=\"cid:Tambrook-Wordmark\" "
            "alt=\"Tambrook\"></div><span class=\"pill\">MIDI · ";
    page += extension;
    page += "</span></header>\n<p class=\"eyebrow\">";
    // The eyebrow holds only fixed text and a count, yet it also goes through escape.
    page += escape(eyebrow);
    page += "</p><h1>";
    page += escapedTitle;
    page += "</h1>\n<div style=\"height:14px\"></div>\n";
    page += cards;
    page += "\n";
    page += notice;
    page += "<footer>Preview only · Open in Tambrook to edit. Live pedal state and local calibration are not "
            "included.</footer>\n</main></body></html>";
    return page;
}

} // namespace OstrelPreview

/*
 * Builds kept-drawing names by appending to the label the count of each kind of number, then every
 * number as four raw 16-bit units; the second form then adds the text and the font's key.
 */
#include "Style/OstrelDrawingName.h"

#include <bit>

namespace {

void append(QString& name, std::uint64_t bits) {
    // Four units of 16 bits each; a QString holds any such unit, none has a meaning here.
    for (int shift = 0; shift < 64; shift += 16) {
        name.append(QChar(static_cast<char16_t>(bits >> shift)));
    }
}

} // namespace

QString OstrelDrawingName::make(QStringView label, std::initializer_list<double> numbers,
                                std::initializer_list<std::uint64_t> whole) {
    QString name;
    // Label, two count units, four units a number: label "a" with two doubles takes 1 + 2 + 8 = 11
    // units.
    name.reserve(label.size() + 2 + 4 * static_cast<qsizetype>(numbers.size() + whole.size()));
    name.append(label);
    // How many numbers of each kind follow.
    name.append(QChar(static_cast<char16_t>(numbers.size())));
    name.append(QChar(static_cast<char16_t>(whole.size())));
    for (double number : numbers) {
        append(name, std::bit_cast<std::uint64_t>(number));
    }
    for (std::uint64_t number : whole) {
        append(name, number);
    }
    return name;
}

QString OstrelDrawingName::make(QStringView label, const QString& text, const QFont& font,
                                std::initializer_list<double> numbers,
                                std::initializer_list<std::uint64_t> whole) {
    QString name = make(label, numbers, whole);
    const QString description = font.key();
    for (const QString* part : {&text, &description}) {
        // The length comes first so that splitting the same characters differently between text
        // and font key gives a different name.
        append(name, static_cast<std::uint64_t>(part->size()));
        name.append(*part);
    }
    return name;
}

#pragma once

#include <QFont>
#include <QString>
#include <cstdint>
#include <initializer_list>

// The name of a kept drawing: a label, then the exact bits of every number it depends on. Two drawings
// get the same name only when all their numbers are the same to the last bit (0 and -0 apart), and
// making a name formats no text, so it costs next to nothing at every paint.
namespace OstrelDrawingName {

QString make(QStringView label, std::initializer_list<double> numbers,
             std::initializer_list<std::uint64_t> whole = {});

// The same for a drawing of `text` in `font`: the text and the font's description follow the numbers,
// each after its length.
QString make(QStringView label, const QString& text, const QFont& font, std::initializer_list<double> numbers,
             std::initializer_list<std::uint64_t> whole = {});

} // namespace OstrelDrawingName

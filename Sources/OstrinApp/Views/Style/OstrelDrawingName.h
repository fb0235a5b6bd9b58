#pragma once

#include <QString>
#include <cstdint>
#include <initializer_list>

// The name of a kept drawing: a label, then the exact bits of every number it depends on. Two drawings
// get the same name only when all their numbers are the same to the last bit (0 and -0 apart), and
// making a name formats no text, so it costs next to nothing at every paint.
namespace OstrelDrawingName {

QString make(QStringView label, std::initializer_list<double> numbers,
             std::initializer_list<std::uint64_t> whole = {});

} // namespace OstrelDrawingName

#pragma once

#include <QRectF>
#include <QSizeF>
#include <array>
#include <cstdint>
#include <optional>

// Where the parts of the editor surface go, from the surface's size: the header and two rows of switch
// cards on the left (switches 5 to 8 over 1 to 4, a rail between them), the pedal column on the right
// (toe switch 9, the pedal readout, the pedal settings). Compact layouts use the tighter spacings.
struct RigKontrolLayout {
    struct Metrics {
        double outerInset;
        double headerHeight;
        double rowVerticalInset;
        double railHeight;
        double toeCellHeight;
        double pedalInset;
    };

    static constexpr double aspectRatio = 1.72; // width over height, when no height is given
    static constexpr double columnSpacing = 8;
    static constexpr double rowSpacing = 8;
    static constexpr double rowHorizontalInset = 8;
    static constexpr double pedalColumnShare = 0.205;
    static constexpr double pedalSpacing = 5;
    static constexpr double cornerRadius = 16;
    static constexpr std::array<std::int64_t, 4> upperSwitches{5, 6, 7, 8};
    static constexpr std::array<std::int64_t, 4> lowerSwitches{1, 2, 3, 4};

    static Metrics metrics(bool compact);

    // The surface's size in the space offered: the given height and the offered width, or without a
    // height the largest size of the aspect ratio that fits.
    static QSizeF surfaceSize(const QSizeF& offered, std::optional<double> height);

    // The parts of a surface of `size`; the pedal settings take `inspectorHeight` at the bottom of the
    // pedal column and the readout the rest.
    static RigKontrolLayout forSize(const QSizeF& size, bool compact, double inspectorHeight);

    QRectF leftPart;
    QRectF header;
    QRectF upperRow;
    QRectF rail;
    QRectF lowerRow;
    std::array<QRectF, 4> upperCells;
    std::array<QRectF, 4> lowerCells;
    QRectF pedalColumn;
    QRectF toeCell;
    QRectF readout;
    QRectF inspector;

    // The card of a switch 1...9.
    QRectF cell(std::int64_t index) const;
};

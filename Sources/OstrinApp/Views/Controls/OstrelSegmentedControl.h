#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <set>
#include <vector>

class QButtonGroup;
class QPushButton;

// A compact row of exclusive segments that share the width they are offered, 20 points high. The
// selection lives with the owner: a click shows at once and calls back with the segment's index, and
// the next description puts back whatever the owner then holds, so a refused choice springs back.
// Segments listed as disabled cannot be chosen; the whole control follows its parent's enabled state
// without losing them.
class OstrelSegmentedControl final : public QWidget {
    Q_OBJECT

public:
    struct Description {
        QStringList labels;
        int selection = 0; // -1: none
        QString accessibilityLabel;
        std::set<int> disabledSegments;
        std::function<void(int)> select;
    };

    static constexpr int height = 20;
    static constexpr double fontSize = 11;

    explicit OstrelSegmentedControl(Description description, QWidget* parent = nullptr);

    void setDescription(Description description);

    int segmentCount() const { return static_cast<int>(m_segments.size()); }
    QPushButton* segment(int index) const;
    // The segment shown as selected, -1 when none is.
    int selectedSegment() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void clicked(int index);
    void showSelection(int selection);

    std::function<void(int)> m_select;
    std::vector<QPushButton*> m_segments; // children of this widget
    QButtonGroup* m_group;                // child of this widget
};

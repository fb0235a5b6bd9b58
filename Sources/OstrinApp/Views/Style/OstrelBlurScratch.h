#pragma once

#include <vector>

// Working memory for making shadows, kept with the shadow cache between paints. A part that moves
// makes a shadow at every repaint; with its buffers kept, each one reuses the memory of the last
// instead of asking the system for fresh pages.
struct OstrelBlurScratch {
    std::vector<float> alpha;       // the layer's alpha, blurred in place
    std::vector<char> seen;         // which pixels of the shadow can be seen
    std::vector<char> opaqueAcross; // which pixels the layer hides at both places across
    std::vector<char> read;         // which values the first pass must get right for the second
    std::vector<int> below;         // rows to the next wanted value below, per column
    std::vector<double> rows;       // the first pass's results, read by the second
    std::vector<float> slice;       // a band of columns blurred on its own
    std::vector<char> sliceWanted;  // what is wanted of that band
};

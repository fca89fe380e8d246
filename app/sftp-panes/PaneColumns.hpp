#pragma once

namespace orrindel {

// The horizontal layout shared by a pane's column header and its rows, so
// that each title stands over its cells: an inset, the icon frame, the name
// taking what is left, then the extension, size and modification columns,
// each after a gap (in the header the gaps hold the resize handles), and
// the inset again. Widths are in points, one point to a pixel.
inline constexpr int paneRowInset = 8;
inline constexpr int paneIconFrame = 22;
inline constexpr int paneColumnGap = 7;

// The name column keeps at least this width, so that names stay readable in
// a narrow pane; the fixed columns then run past the right edge.
inline constexpr int paneNameFloor = 120;

// A stored width that no screen holds is shown at this width.
inline constexpr int largestColumnPixels = 100'000;

// A column width in pixels: anything not above 0 (not a number included) is
// 0, anything wider than largestColumnPixels is that.
int columnPixels(double points);

struct PaneColumnPlaces {
    int iconLeft = 0;
    int nameLeft = 0;
    int nameWidth = 0;
    int extLeft = 0;
    int extWidth = 0;
    int sizeLeft = 0;
    int sizeWidth = 0;
    int modifiedLeft = 0;
    int modifiedWidth = 0;
};

// The columns across `width`: the name takes what the fixed columns leave,
// but never less than paneNameFloor; when they need more room than that
// leaves, they run past the right edge.
PaneColumnPlaces paneColumnPlaces(int width, double extWidth, double sizeWidth, double modifiedWidth);

}  // namespace orrindel

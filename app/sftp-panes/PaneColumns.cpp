/*
 * Rounds and clamps the three stored widths to whole pixels, then lays the columns left to right,
 * the name taking the remainder.
 */
#include <app/sftp-panes/PaneColumns.hpp>

#include <algorithm>
#include <cmath>

namespace orrindel {

int columnPixels(double points) {
    // Written as a negated test so that NaN, which fails each comparison, also ends here.
    if (!(points > 0)) return 0;
    if (points >= largestColumnPixels) return largestColumnPixels;
    return static_cast<int>(std::lround(points));
}

PaneColumnPlaces paneColumnPlaces(int width, double extWidth, double sizeWidth, double modifiedWidth) {
    PaneColumnPlaces places;
    places.extWidth = columnPixels(extWidth);
    places.sizeWidth = columnPixels(sizeWidth);
    places.modifiedWidth = columnPixels(modifiedWidth);
    places.iconLeft = paneRowInset;
    places.nameLeft = places.iconLeft + paneIconFrame;
    // At most 3 × 100,000 + a few: no overflow in int.
    const int fixed = 3 * paneColumnGap + places.extWidth + places.sizeWidth + places.modifiedWidth;
    // With width 600 and columns 60, 80 and 120, fixed is 21 + 260 = 281 and the name gets 600 - 8
    // - 30 - 281 = 281.
    places.nameWidth = std::max(paneNameFloor, width - paneRowInset - places.nameLeft - fixed);
    places.extLeft = places.nameLeft + places.nameWidth + paneColumnGap;
    places.sizeLeft = places.extLeft + places.extWidth + paneColumnGap;
    places.modifiedLeft = places.sizeLeft + places.sizeWidth + paneColumnGap;
    return places;
}

}  // namespace orrindel

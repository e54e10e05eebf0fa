#include "marks.h"

#include "tuning.h"

namespace careful {
namespace {
// A mark's moments. A run's are sums of whole numbers, exact in doubles, so they do not depend
// on the order of adding.
struct Moments {
    uint64_t n = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
};
}  // namespace

std::vector<Mark> marks_of(const Labels& labels) {
    // Sum of k and of k * k for k below n.
    auto sum1 = [](uint64_t n) { return n * (n - (n > 0)) / 2; };
    auto sum2 = [](uint64_t n) { return n ? (n - 1) * n * (2 * n - 1) / 6 : 0; };
    std::vector<uint32_t> order(labels.blobs.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    auto first = [&](uint32_t i) { return labels.runs[labels.blobs[i].first_run]; };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const LabelRun ra = first(a), rb = first(b);
        return ra.y != rb.y ? ra.y < rb.y : ra.x0 < rb.x0;
    });
    std::vector<Mark> marks;
    marks.reserve(order.size());
    for (uint32_t i : order) {
        const LabelBlob& blob = labels.blobs[i];
        Moments m;
        for (uint32_t k = blob.first_run; k < blob.first_run + blob.runs; ++k) {
            const LabelRun& r = labels.runs[k];
            const uint64_t x0 = r.x0, x1 = uint64_t(r.x1) + 1, n = x1 - x0;
            const double sx = double(sum1(x1) - sum1(x0)), fy = r.y;
            m.n += n, m.sx += sx, m.sy += fy * double(n);
            m.sxx += double(sum2(x1) - sum2(x0)), m.syy += fy * fy * double(n);
            m.sxy += fy * sx;
        }
        const double n = double(m.n), mx = m.sx / n, my = m.sy / n;
        const double vxx = m.sxx / n - mx * mx + 1.0 / 12, vyy = m.syy / n - my * my + 1.0 / 12;
        const double vxy = m.sxy / n - mx * my;
        const double half = (vxx + vyy) / 2, root = std::sqrt(std::max(0.0, half * half - (vxx * vyy - vxy * vxy)));
        const double big = half + root, small = std::max(half - root, 1e-9);
        // A filled disc of radius r: both variances r^2 / 4 and n = 4 pi sqrt(big x small).
        const double fill = n / (4 * M_PI * std::sqrt(big * small));
        marks.push_back({mx, my, uint32_t(m.n), std::sqrt(n / M_PI),
                         small / big > kRoundAxes && fill > kRoundFillLow && fill < kRoundFillHigh,
                         i});
    }
    return marks;
}

}  // namespace careful

// The page's plan and label and the paper, which every drawing backend shares.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "paper.h"
#include "pdf_internal.h"
#include "quorvel_version.h"

const PdfPaper kPdfA4 = {"A4", 210.0, 297.0};
const PdfPaper kPdfLetter = {"Letter", 215.9, 279.4};

namespace {
// Margins a desktop printer keeps clear (most need 3 to 6 mm) with room to spare, the gap
// that keeps the label's letters from the outermost dots, and the label's own lines.
constexpr double kMarginMm = 15.0;
constexpr double kGapMm = 8.0;
// The largest unit the page uses, 1/100 inch: three pixels per unit in a 300-dpi scan. The scan
// tests read grey noise of sigma 50 at three pixels per unit and fail on it at one; beyond
// three, a small file's chain only grows.
constexpr double kUnitMaxMm = 0.254;
constexpr double kUnitAt300Mm = kPdfMmPerInch / kPdfScanDpi;
// The dots' box never grows past 4096 pixels at 600 dpi (173.4 mm), so a chain too fine for a
// 300-dpi scan is read from a 600-dpi scan cropped to the dots.
constexpr double kChainMaxMm = kPdfReaderMaxSide * kPdfMmPerInch / 600;
}  // namespace

namespace {
// The territories whose locales glibc's data gives Letter paper (every locale named with one of
// them, and no other, in /usr/share/i18n/locales of glibc 2.36).
bool letter_territory(const char* locale_name) {
    static constexpr char kLetter[][3] = {"US", "CA", "MX", "PH", "BO", "CL", "CO",
                                          "CR", "GT", "NI", "PA", "PR", "SV", "VE"};
    const char* at = locale_name ? std::strchr(locale_name, '_') : nullptr;
    if (!at) return false;
    // "ll_TT", then the end, a code set (".UTF-8") or a modifier ("@euro").
    const std::string territory(at + 1, std::strcspn(at + 1, ".@"));
    for (const char* letter : kLetter)
        if (territory == letter) return true;
    return false;
}
}  // namespace

const PdfPaper& pdf_choose_paper(const char* papersize, uint32_t locale_width_mm,
                                 const char* locale_name) noexcept {
    if (papersize && strcasecmp(papersize, "letter") == 0) return kPdfLetter;
    if (papersize && strcasecmp(papersize, "a4") == 0) return kPdfA4;
    if (locale_width_mm) return locale_width_mm == 216 ? kPdfLetter : kPdfA4;
    return letter_territory(locale_name) ? kPdfLetter : kPdfA4;
}

const PdfPaper& pdf_paper() noexcept {
    return pdf_choose_paper(std::getenv("PAPERSIZE"), platform_paper_width_mm(),
                            platform_paper_locale_name());
}

PdfBox pdf_box(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy) noexcept {
    PdfBox box{QV_BOUND(minx), QV_BOUND(miny), QV_BOUND(maxx), QV_BOUND(maxy), 0, 0};
    const uint16_t w = uint16_t(box.maxx - box.minx + 1), h = uint16_t(box.maxy - box.miny + 1);
    box.w = w ? w : 65536u;
    box.h = h ? h : 65536u;
    return box;
}

PdfPagePlan pdf_plan_page(const PdfPaper& paper, const PdfBox& box) noexcept {
    const double label_mm = kPdfLabelLinesMax * kPdfLabelLinePoints / kPdfPointsPerMm;
    const double room_w = std::fmin(paper.width_mm - 2 * kMarginMm, kChainMaxMm);
    const double room_h =
        std::fmin(paper.height_mm - 2 * kMarginMm - kGapMm - label_mm, kChainMaxMm);
    const double fit = std::fmin(room_w / box.w, room_h / box.h);
    PdfPagePlan plan{};
    plan.unit_mm = std::fmin(fit, kUnitMaxMm);
    // A chain that fills the room at exactly one pixel per unit still counts as 300 dpi.
    plan.scan_dpi = plan.unit_mm >= kUnitAt300Mm * (1 - 1e-9)
                        ? kPdfScanDpi
                        : uint32_t(std::ceil(kPdfMmPerInch / plan.unit_mm - 1e-9));
    const double chain_w = box.w * plan.unit_mm, chain_h = box.h * plan.unit_mm;
    plan.left_mm = (paper.width_mm - chain_w) / 2;
    plan.top_mm = (paper.height_mm - (chain_h + kGapMm + label_mm)) / 2;
    plan.label_top_mm = plan.top_mm + chain_h + kGapMm;
    // The foot stands on the bottom margin, whatever the chain: the chain and its label keep
    // their place, and both papers leave room between the label and the foot (tested).
    plan.foot_top_mm =
        paper.height_mm - kMarginMm - kPdfFootLines * kPdfLabelLinePoints / kPdfPointsPerMm;
    return plan;
}

std::vector<std::string> pdf_label(const std::string& name, bool known, uint64_t size,
                                   const std::string& digest_hex, const std::string& date,
                                   const PdfPaper& paper, const PdfBox& box,
                                   const PdfPagePlan& plan) {
    std::vector<std::string> lines{name};
    char text[256];
    if (known)
        std::snprintf(text, sizeof text, "%llu bytes, SHA-256 %.16s, %s",
                      static_cast<unsigned long long>(size), digest_hex.c_str(), date.c_str());
    else
        std::snprintf(text, sizeof text, "size and SHA-256 unknown (the dots carry no payload), %s",
                      date.c_str());
    lines.push_back(text);
    std::snprintf(text, sizeof text, "Dot unit %.4f mm; the dots span %.1f x %.1f mm (%u x %u units)",
                  plan.unit_mm, box.w * plan.unit_mm, box.h * plan.unit_mm, box.w, box.h);
    lines.push_back(text);
    if (plan.scan_dpi > kPdfScanDpi) {
        // A whole page scanned that finely is over the reader's 4096 pixels; the dots alone are
        // not, as long as their box is.
        std::snprintf(text, sizeof text,
                      "Too large for one pixel per dot unit at %u dpi on %s; crop the scan to "
                      "the dots if it is over %u pixels a side",
                      kPdfScanDpi, paper.name, kPdfReaderMaxSide);
        lines.push_back(text);
    }
    std::snprintf(text, sizeof text, "Scan at %u dpi or more, grey, then: quorvel scan.png",
                  plan.scan_dpi);
    lines.push_back(text);
    return lines;
}

std::vector<std::string> pdf_foot() {
    // For a reader in twenty years who has the page and no program of ours.
    return {
        "Written by Quorvel " QUORVEL_VERSION ". To read the dots without it:",
        "start at the largest dot (the one nearest it is a marker), step to the nearest unread dot;",
        "each further dot is a bit: big 1, small 0, eight to a byte, low bit first;",
        "bytes: 0x0A, sum of all later bytes mod 256, length of the rest (2 bytes, low first), "
        "name, 0, contents.",
    };
}

namespace {
// Characters drawn as a filled round mark in common fonts: in the label such a mark could be
// larger than the start dot of a fine chain and be taken for it.
bool round_mark(const unsigned char* at, size_t length) {
    static constexpr const char* kRound[] = {
        "\u00B7", "\u2022", "\u2219", "\u22C5", "\u25CF", "\u25C9", "\u25CE", "\u25D8", "\u25D9",
        "\u2688", "\u2689", "\u26AB", "\u26AC", "\u2B24", "\u30FB", "\uFF65", "\U0001F311",
        "\U0001F534", "\U0001F535", "\U0001F7E0", "\U0001F7E1", "\U0001F7E2", "\U0001F7E3",
        "\U0001F7E4", "\U0001F7E5"};
    for (const char* mark : kRound)
        if (std::strlen(mark) == length && std::memcmp(mark, at, length) == 0) return true;
    return false;
}
}  // namespace

std::string pdf_display_name(const char* path) {
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '/' || *at == '\\') name = at + 1;
    // Keeps whole UTF-8 sequences (no overlong forms or surrogates checked: the font only
    // needs well-formed lengths) and puts '?' for every other byte.
    std::string shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    for (size_t i = 0; bytes[i];) {
        const unsigned char lead = bytes[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                        : (lead >> 3) == 30 ? 4 : 0;
        for (size_t k = 1; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) length = 0;
        if (length == 0 || (length == 1 && lead < 0x20)) {
            shown += '?';
            ++i;
        } else if (round_mark(bytes + i, length)) {
            shown += '?';
            i += length;
        } else {
            shown.append(name + i, length);
            i += length;
        }
    }
    return shown;
}

bool pdf_name(const char* path, const char* extension, char (&name)[QV_PATH_MAX]) noexcept {
    const size_t length = strnlen(path, QV_PATH_MAX), more = std::strlen(extension);
    if (length + more + 1 > QV_PATH_MAX) return false;
    std::memcpy(name, path, length);
    std::memcpy(name + length, extension, more + 1);
    return true;
}

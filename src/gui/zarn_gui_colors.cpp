// Named colours and colour maps of the plotting layer.
//
// The perceptual maps (viridis, plasma, inferno, magma, cividis, turbo, twilight) are their
// published 256-entry tables; the ColorBrewer and qualitative maps are their published colour
// lists; the classic maps are their standard segment definitions. Continuous maps are sampled
// through a 256-entry lookup like common plotting libraries do, so a value lands on the same
// colour everywhere.
#include "gui/zarn_gui_colors.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace zarn {

namespace {

// One row of the colour table. The rows have to stay in ascending byte order of their names,
// because named_color does a binary search over them; a misplaced row could make itself or its
// neighbours impossible to find.
struct NamedRgb {
    // Lower case throughout the table, and compared byte by byte, so lookups are case-sensitive.
    const char* name;
    // Packed as 0xRRGGBB. For example 0xff7f50 (coral) is red 255, green 127, blue 80. There is no
    // alpha part.
    unsigned rgb;
};

// CSS Color Module Level 4, alphabetical.
constexpr NamedRgb CSS_COLORS[] = {
    {"aliceblue", 0xf0f8ff},
    {"antiquewhite", 0xfaebd7},
    {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4},
    {"azure", 0xf0ffff},
    {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4},
    {"black", 0x000000},
    {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2},
    {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0},
    {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e},
    {"coral", 0xff7f50},
    {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c},
    {"cyan", 0x00ffff},
    {"darkblue", 0x00008b},
    {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b},
    {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00},
    {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a},
    {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f},
    {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3},
    {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222},
    {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff},
    {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700},
    {"goldenrod", 0xdaa520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xadff2f},
    {"grey", 0x808080},
    {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4},
    {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082},
    {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa},
    {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd},
    {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff},
    {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90},
    {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a},
    {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0},
    {"lime", 0x00ff00},
    {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6},
    {"magenta", 0xff00ff},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa},
    {"mediumblue", 0x0000cd},
    {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db},
    {"mediumseagreen", 0x3cb371},
    {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a},
    {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5},
    {"navajowhite", 0xffdead},
    {"navy", 0x000080},
    {"oldlace", 0xfdf5e6},
    {"olive", 0x808000},
    {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500},
    {"orangered", 0xff4500},
    {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa},
    {"palegreen", 0x98fb98},
    {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093},
    {"papayawhip", 0xffefd5},
    {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f},
    {"pink", 0xffc0cb},
    {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f},
    {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072},
    {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee},
    {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0},
    {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f},
    {"steelblue", 0x4682b4},
    {"tan", 0xd2b48c},
    {"teal", 0x008080},
    {"thistle", 0xd8bfd8},
    {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee},
    {"wheat", 0xf5deb3},
    {"white", 0xffffff},
    {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
};

// ---------------------------------------------------------------------------------------
// Colour-map kinds

constexpr int LUT_SIZE = 256;

// The lookup index of x in a table of n entries.
int lut_index(double x, int n) {
    // Written as a negated test because every comparison with NaN is false. With x <= 0.0 instead,
    // NaN would slip through to the integer cast, whose result is then undefined.
    if (!(x > 0.0)) return 0;  // also NaN
    // At x = 1 the product x * n would be n, one past the last entry. Returning here also keeps
    // infinity and huge values away from the integer cast.
    if (x >= 1.0) return n - 1;
    // Truncation picks one of n equal bins: with n = 8 and x = 0.3 the product is 2.4, so the
    // index is 2. The min caps the result at the last entry.
    return std::min(n - 1, static_cast<int>(x * n));
}

// A continuous map sampled at 256 points, as the lookup of plotting libraries does.
double lut_position(double x) {
    // Dividing by 255 rather than 256 makes the last index land exactly on 1.0, so the end colour
    // of a map is reached. For example x = 0.5 gives index 128 and position 128/255, about 0.502,
    // not 0.5.
    return lut_index(x, LUT_SIZE) / double(LUT_SIZE - 1);
}

// Knows digits and lower-case letters only. Any other character, an upper-case letter included,
// counts as 0 without an error, so the tables have to be written in lower case.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Cuts the text into groups of six digits, one colour each, and keeps their order. The number of
// colours follows from the length alone: 18 digits give 3 colours. Empty text gives an empty
// vector, which the map classes below cannot work with.
std::vector<QColor> parse_hex_table(std::string_view hex) {
    std::vector<QColor> out;
    // The bound is written as i + 6 <= size because size - 6 would wrap around for text shorter
    // than six characters. An incomplete group at the end is left out.
    for (std::size_t i = 0; i + 6 <= hex.size(); i += 6) {
        // Reads two digits starting k places into the current group, the high one first: "1f" is 1
        // * 16 + 15 = 31.
        const auto byte = [&](std::size_t k) {
            return hex_digit(hex[i + k]) * 16 + hex_digit(hex[i + k + 1]);
        };
        // Offsets 0, 2 and 4 are red, green and blue, so "ff7f0e" becomes (255, 127, 14).
        out.emplace_back(byte(0), byte(2), byte(4));
    }
    return out;
}

// Colours are kept at 8 bits per channel, like the tables.
QColor from_unit(double r, double g, double b) {
    // Converts one channel. NaN is replaced first because clamp would pass it on and lround has no
    // defined result for it. Clamping lets map formulas run outside [0, 1]: -2 becomes 0 and 2.3
    // becomes 255. Rounding is to the nearest step with halves going up, so 0.5 is 127.5 and
    // becomes 128.
    const auto c = [](double v) {
        return static_cast<int>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, 1.0) * 255));
    };
    return QColor(c(r), c(g), c(b));
}

// A table of n colours; x picks one of n equal bins (no blending), as listed maps do.
class ListedMap final : public ColorMap {
  public:
    // Needs at least one colour, since at() indexes the vector without looking whether it is
    // empty.
    ListedMap(std::string name, std::vector<QColor> colors)
        : ColorMap(std::move(name)), colors_(std::move(colors)) {}
    // Gives back a table entry unchanged. With ten colours, x = 0.25 gives 2.5 and so entry 2. To
    // get entry k of n for certain, pass the middle of its bin, (k + 0.5) / n.
    QColor at(double x) const override {
        // The table's own size is used and not the 256-step lookup, because tables differ in
        // length: a 510-entry map keeps its full resolution and an 8-entry one has 8 flat bands.
        return colors_[lut_index(x, static_cast<int>(colors_.size()))];
    }

  private:
    // Order matters: the first colour belongs to x = 0 and the last to x = 1.
    std::vector<QColor> colors_;
};

// One channel of a segmented map: anchors (x, value below, value above).
struct Anchor {
    // The stretch that ends at this anchor runs towards below, and the one that starts here leaves
    // from above. Different values would make the channel jump at x; the definitions in this file
    // give both the same value, so their channels are continuous.
    double x, below, above;
};
using Channel = std::vector<Anchor>;

// Piecewise linear value of one channel at t. The channel must not be empty and its anchors must
// be in ascending order of x, because the scan stops at the first anchor that is not left of t.
double channel_value(const Channel& ch, double t) {
    // Covers t on or before the first anchor, so the loop can start at 1 and use the anchor before
    // it.
    if (t <= ch.front().x) return ch.front().above;
    for (std::size_t i = 1; i < ch.size(); ++i) {
        // The previous anchors were all left of t, so t lies between anchor i - 1 and anchor i.
        // When t equals an anchor's x, the stretch ending there is used and the result is its
        // below value.
        if (t <= ch[i].x) {
            const double span = ch[i].x - ch[i - 1].x;
            // The share of the stretch already covered, from 0 to 1. The test on span guards the
            // division against two anchors at the same x.
            const double f = span > 0 ? (t - ch[i - 1].x) / span : 1.0;
            // With anchors (0.35, 0) and (0.66, 1) and t = 0.5, f is 0.15 / 0.31, about 0.484, and
            // so is the result. It starts from above on the left and aims at below on the right.
            return ch[i - 1].above + f * (ch[i].below - ch[i - 1].above);
        }
    }
    // Reached when t is beyond the last anchor; the channel then holds its final value.
    return ch.back().below;
}

// A map given by three independent channels. Each channel has its own anchors, so their number and
// positions may differ between red, green and blue.
class SegmentedMap final : public ColorMap {
  public:
    // The channels are taken by value and moved in. None may be empty, as channel_value reads the
    // first and last anchor.
    SegmentedMap(std::string name, Channel r, Channel g, Channel b)
        : ColorMap(std::move(name)), r_(std::move(r)), g_(std::move(g)), b_(std::move(b)) {}
    QColor at(double x) const override {
        // x is snapped to one of 256 positions before the channels are evaluated, so the map
        // yields at most 256 different colours. This step also brings NaN and values outside [0,
        // 1] into range.
        const double t = lut_position(x);
        // For a channel rising from 0 to 1, x = 0.5 becomes t = 128/255 and comes back from
        // from_unit as exactly 128.
        return from_unit(channel_value(r_, t), channel_value(g_, t), channel_value(b_, t));
    }

  private:
    // Ascending in x, as channel_value requires.
    Channel r_, g_, b_;
};

// Colours spaced evenly over [0, 1] with linear blending in between.
class BlendMap final : public ColorMap {
  public:
    // Needs at least two colours: at() computes size() - 2 on an unsigned type, which would wrap
    // around for a shorter list.
    BlendMap(std::string name, std::vector<QColor> colors)
        : ColorMap(std::move(name)), colors_(std::move(colors)) {}
    QColor at(double x) const override {
        // n colours have n - 1 gaps between them, so t runs from 0 to n - 1. Its whole part names
        // the gap and its fraction the place inside the gap.
        const double t = lut_position(x) * double(colors_.size() - 1);
        // At x = 1 the whole part is n - 1, which has no right-hand neighbour. Capping at n - 2
        // stays in the last gap, where f becomes 1 and the last colour comes out. With three
        // colours, t = 2 gives i = 1 and f = 1.
        const std::size_t i = std::min(colors_.size() - 2, static_cast<std::size_t>(t));
        const double f = t - double(i);
        const QColor& a = colors_[i];
        const QColor& b = colors_[i + 1];
        // Each channel is blended on its own in RGB. For blue, white, red and x = 0.25 the
        // position is 64/255, so t = 128/255, i = 0 and f is about 0.502. Red and green come to
        // 128 and blue stays at 255, a light blue.
        return from_unit(a.redF() + f * (b.redF() - a.redF()),
                         a.greenF() + f * (b.greenF() - a.greenF()),
                         a.blueF() + f * (b.blueF() - a.blueF()));
    }

  private:
    // Evenly spaced: colour k sits at position k / (n - 1).
    std::vector<QColor> colors_;
};

// A map whose channels are formulas of x.
class FunctionMap final : public ColorMap {
  public:
    using Fn = double (*)(double);
    // The formulas are plain function pointers, so a lambda passed here must not capture anything.
    FunctionMap(std::string name, Fn r, Fn g, Fn b)
        : ColorMap(std::move(name)), r_(r), g_(g), b_(b) {}
    QColor at(double x) const override {
        // The formulas only ever see one of the 256 positions in [0, 1], so they need no handling
        // of NaN or out-of-range input.
        const double t = lut_position(x);
        // Results may lie outside [0, 1], as from_unit clamps them. Several formulas below depend
        // on that to hold a channel at 0 or at full strength over part of the range.
        return from_unit(r_(t), g_(t), b_(t));
    }

  private:
    Fn r_, g_, b_;
};

// Shows another map backwards by mirroring x; it holds no colours of its own and works for every
// kind of map.
class ReversedMap final : public ColorMap {
  public:
    // Keeps only a pointer to the base map, which has to outlive this object.
    ReversedMap(std::string name, const ColorMap* base) : ColorMap(std::move(name)), base_(base) {}
    // NaN counts as 0 in the other maps, so here it goes to the base as 1.0, which is the colour
    // this map has at its own start. Values outside [0, 1] are mirrored too and then limited by
    // the base: x = 2 becomes -1 and gives the base's first colour.
    QColor at(double x) const override { return base_->at(std::isnan(x) ? 1.0 : 1.0 - x); }

  private:
    // Not owned. In the registry the base is kept alive by maps_.
    const ColorMap* base_;
};

// ---------------------------------------------------------------------------------------
// Tables

struct Listed {
    int n;
    // Six lower-case digits per colour without separators. Adjacent string literals are joined by
    // the compiler, so a colour may begin on one source line and end on the next.
    const char* hex;
};
// Has the same layout as Listed but is a separate type on purpose: the type decides whether the
// colours are shown as flat bins or blended into each other.
struct Blend {
    int n;
    // Same format as in Listed; at least two colours are needed for blending.
    const char* hex;
};
// Ties a map name to its colours. The name is what find_colormap looks for, in this exact spelling
// and case.
struct TableEntry {
    const char* name;
    // The alternative held here selects the map class when the registry is built.
    std::variant<Listed, Blend> table;
};

// The order of the rows is the order in which colormap_names lists these maps. To add a map, give
// it an unused name and choose Listed for separate colours or Blend for a smooth run through a few
// of them.
const TableEntry TABLES[] = {
    {"viridis", Listed{256,
                       "44015444025645045745055946075a46085c460a5d460b5e470d60470e61471063471164471"
                       "365481467481668481769"
                       "48186a481a6c481b6d481c6e481d6f481f70482071482173482374482475482576482677482"
                       "878482979472a7a472c7a"
                       "472d7b472e7c472f7d46307e46327e46337f463480453581453781453882443983443a83443"
                       "b84433d84433e85423f85"
                       "4240864241864142874144874045884046883f47883f48893e49893e4a893e4c8a3d4d8a3d4"
                       "e8a3c4f8a3c508b3b518b"
                       "3b528b3a538b3a548c39558c39568c38588c38598c375a8c375b8d365c8d365d8d355e8d355"
                       "f8d34608d34618d33628d"
                       "33638d32648e32658e31668e31678e31688e30698e306a8e2f6b8e2f6c8e2e6d8e2e6e8e2e6"
                       "f8e2d708e2d718e2c718e"
                       "2c728e2c738e2b748e2b758e2a768e2a778e2a788e29798e297a8e297b8e287c8e287d8e277"
                       "e8e277f8e27808e26818e"
                       "26828e26828e25838e25848e25858e24868e24878e23888e23898e238a8d228b8d228c8d228"
                       "d8d218e8d218f8d21908d"
                       "21918c20928c20928c20938c1f948c1f958b1f968b1f978b1f988b1f998a1f9a8a1e9b8a1e9"
                       "c891e9d891f9e891f9f88"
                       "1fa0881fa1881fa1871fa28720a38620a48621a58521a68522a78522a88423a98324aa8325a"
                       "b8225ac8226ad8127ad81"
                       "28ae8029af7f2ab07f2cb17e2db27d2eb37c2fb47c31b57b32b67a34b67935b77937b87838b"
                       "9773aba763bbb753dbc74"
                       "3fbc7340bd7242be7144bf7046c06f48c16e4ac16d4cc26c4ec36b50c46a52c56954c56856c"
                       "66758c7655ac8645cc863"
                       "5ec96260ca6063cb5f65cb5e67cc5c69cd5b6ccd5a6ece5870cf5773d05675d05477d1537ad"
                       "1517cd2507fd34e81d34d"
                       "84d44b86d54989d5488bd6468ed64590d74393d74195d84098d83e9bd93c9dd93ba0da39a2d"
                       "a37a5db36a8db34aadc32"
                       "addc30b0dd2fb2dd2db5de2bb8de29bade28bddf26c0df25c2df23c5e021c8e020cae11fcde"
                       "11dd0e11cd2e21bd5e21a"
                       "d8e219dae319dde318dfe318e2e418e5e419e7e419eae51aece51befe51cf1e51df4e61ef6e"
                       "620f8e621fbe723fde725"}},
    {"plasma", Listed{256,
                      "0d088710078813078916078a19068c1b068d1d068e20068f2206902406912605912805922a05"
                      "932c05942e05952f0596"
                      "31059733059735049837049938049a3a049a3c049b3e049c3f049c41049d43039e44039e4603"
                      "9f48039f4903a04b03a1"
                      "4c02a14e02a25002a25102a35302a35502a45601a45801a45901a55b01a55c01a65e01a66001"
                      "a66100a76300a76400a7"
                      "6600a76700a86900a86a00a86c00a86e00a86f00a87100a87201a87401a87501a87701a87801"
                      "a87a02a87b02a87d03a8"
                      "7e03a88004a88104a78305a78405a78606a68707a68808a68a09a58b0aa58d0ba58e0ca48f0d"
                      "a4910ea3920fa39410a2"
                      "9511a19613a19814a099159f9a169f9c179e9d189d9e199da01a9ca11b9ba21d9aa31e9aa51f"
                      "99a62098a72197a82296"
                      "aa2395ab2494ac2694ad2793ae2892b02991b12a90b22b8fb32c8eb42e8db52f8cb6308bb731"
                      "8ab83289ba3388bb3488"
                      "bc3587bd3786be3885bf3984c03a83c13b82c23c81c33d80c43e7fc5407ec6417dc7427cc843"
                      "7bc9447aca457acb4679"
                      "cc4778cc4977cd4a76ce4b75cf4c74d04d73d14e72d24f71d35171d45270d5536fd5546ed655"
                      "6dd7566cd8576bd9586a"
                      "da5a6ada5b69db5c68dc5d67dd5e66de5f65de6164df6263e06363e16462e26561e26660e368"
                      "5fe4695ee56a5de56b5d"
                      "e66c5ce76e5be76f5ae87059e97158e97257ea7457eb7556eb7655ec7754ed7953ed7a52ee7b"
                      "51ef7c51ef7e50f07f4f"
                      "f0804ef1814df1834cf2844bf3854bf3874af48849f48948f58b47f58c46f68d45f68f44f790"
                      "44f79143f79342f89441"
                      "f89540f9973ff9983ef99a3efa9b3dfa9c3cfa9e3bfb9f3afba139fba238fca338fca537fca6"
                      "36fca835fca934fdab33"
                      "fdac33fdae32fdaf31fdb130fdb22ffdb42ffdb52efeb72dfeb82cfeba2cfebb2bfebd2afebe"
                      "2afec029fdc229fdc328"
                      "fdc527fdc627fdc827fdca26fdcb26fccd25fcce25fcd025fcd225fbd324fbd524fbd724fad8"
                      "24fada24f9dc24f9dd25"
                      "f8df25f8e125f7e225f7e425f6e626f6e826f5e926f5eb27f4ed27f3ee27f3f027f2f227f1f4"
                      "26f1f525f0f724f0f921"}},
    {"inferno", Listed{256,
                       "00000401000501010601010802010a02020c02020e030210040312040314050417060419070"
                       "51b08051d09061f0a0722"
                       "0b07240c08260d08290e092b10092d110a30120a32140b34150b37160b39180c3c190c3e1b0"
                       "c411c0c431e0c451f0c48"
                       "210c4a230c4c240c4f260c51280b53290b552b0b572d0b592f0a5b310a5c320a5e340a5f360"
                       "9613809623909633b0964"
                       "3d09653e0966400a67420a68440a68450a69470b6a490b6a4a0c6b4c0c6b4d0d6c4f0d6c510"
                       "e6c520e6d540f6d550f6d"
                       "57106e59106e5a116e5c126e5d126e5f136e61136e62146e64156e65156e67166e69166e6a1"
                       "76e6c186e6d186e6f196e"
                       "71196e721a6e741a6e751b6e771c6d781c6d7a1d6d7c1d6d7d1e6d7f1e6c801f6c82206c842"
                       "06b85216b87216b88226a"
                       "8a226a8c23698d23698f24699025689225689326679526679727669827669a28659b29649d2"
                       "9649f2a63a02a63a22b62"
                       "a32c61a52c60a62d60a82e5fa92e5eab2f5ead305dae305cb0315bb1325ab3325ab43359b63"
                       "458b73557b93556ba3655"
                       "bc3754bd3853bf3952c03a51c13a50c33b4fc43c4ec63d4dc73e4cc83f4bca404acb4149cc4"
                       "248ce4347cf4446d04545"
                       "d24644d34743d44842d54a41d74b3fd84c3ed94d3dda4e3cdb503bdd513ade5238df5337e05"
                       "536e15635e25734e35933"
                       "e45a31e55c30e65d2fe75e2ee8602de9612bea632aeb6429eb6628ec6726ed6925ee6a24ef6"
                       "c23ef6e21f06f20f1711f"
                       "f1731df2741cf3761bf37819f47918f57b17f57d15f67e14f68013f78212f78410f8850ff88"
                       "70ef8890cf98b0bf98c0a"
                       "f98e09fa9008fa9207fa9407fb9606fb9706fb9906fb9b06fb9d07fc9f07fca108fca309fca"
                       "50afca60cfca80dfcaa0f"
                       "fcac11fcae12fcb014fcb216fcb418fbb61afbb81dfbba1ffbbc21fbbe23fac026fac228fac"
                       "42afac62df9c72ff9c932"
                       "f9cb35f8cd37f8cf3af7d13df7d340f6d543f6d746f5d949f5db4cf4dd4ff4df53f4e156f3e"
                       "35af3e55df2e661f2e865"
                       "f2ea69f1ec6df1ed71f1ef75f1f179f2f27df2f482f3f586f3f68af4f88ef5f992f6fa96f8f"
                       "b9af9fc9dfafda1fcffa4"}},
    {"magma", Listed{256,
                     "00000401000501010601010802010902020b02020d03030f03031204041405041606051806051"
                     "a07061c08071e090720"
                     "0a08220b09240c09260d0a290e0b2b100b2d110c2f120d31130d34140e36150e38160f3b180f3"
                     "d19103f1a10421c1044"
                     "1d11471e114920114b21114e22115024125325125527125829115a2a115c2c115f2d11612f116"
                     "3311165331067341069"
                     "36106b38106c390f6e3b0f703d0f713f0f72400f74420f75440f764510774710784910784a107"
                     "94c117a4e117b4f127b"
                     "51127c52137c54137d56147d57157e59157e5a167e5c167f5d177f5f187f601880621980641a8"
                     "0651a80671b80681c81"
                     "6a1c816b1d816d1d816e1e81701f81721f817320817521817621817822817922827b23827c238"
                     "27e2482802582812581"
                     "8326818426818627818827818928818b29818c29818e2a81902a81912b81932b80942c80962c8"
                     "0982d80992d809b2e7f"
                     "9c2e7f9e2f7fa02f7fa1307ea3307ea5317ea6317da8327daa337dab337cad347cae347bb0357"
                     "bb2357bb3367ab5367a"
                     "b73779b83779ba3878bc3978bd3977bf3a77c03a76c23b75c43c75c53c74c73d73c83e73ca3e7"
                     "2cc3f71cd4071cf4070"
                     "d0416fd2426fd3436ed5446dd6456cd8456cd9466bdb476adc4869de4968df4a68e04c67e24d6"
                     "6e34e65e44f64e55064"
                     "e75263e85362e95462ea5661eb5760ec5860ed5a5fee5b5eef5d5ef05f5ef1605df2625df2645"
                     "cf3655cf4675cf4695c"
                     "f56b5cf66c5cf66e5cf7705cf7725cf8745cf8765cf9785df9795df97b5dfa7d5efa7f5efa815"
                     "ffb835ffb8560fb8761"
                     "fc8961fc8a62fc8c63fc8e64fc9065fd9266fd9467fd9668fd9869fd9a6afd9b6bfe9d6cfe9f6"
                     "dfea16efea36ffea571"
                     "fea772fea973feaa74feac76feae77feb078feb27afeb47bfeb67cfeb77efeb97ffebb81febd8"
                     "2febf84fec185fec287"
                     "fec488fec68afec88cfeca8dfecc8ffecd90fecf92fed194fed395fed597fed799fed89afdda9"
                     "cfddc9efddea0fde0a1"
                     "fde2a3fde3a5fde5a7fde7a9fde9aafdebacfcecaefceeb0fcf0b2fcf2b4fcf4b6fcf6b8fcf7b"
                     "9fcf9bbfcfbbdfcfdbf"}},
    {"cividis", Listed{256,
                       "00224e00234f00245100255300255400265600275800285900285b00295d002a5f002a61002"
                       "b62002c64002c66002d68"
                       "002e6a002e6c002f6d00306f0030700031700031710132710533710833700c34700f3570123"
                       "57014367016377018376f"
                       "1a386f1c396f1e3a6f203a6f213b6e233c6e243c6e263d6e273e6e293f6e2a3f6d2b406d2d4"
                       "16d2e416d2f426d31436d"
                       "32436d33446d34456c35456c36466c38476c39486c3a486c3b496c3c4a6c3d4a6c3e4b6c3f4"
                       "c6c404c6c414d6c424e6c"
                       "434e6c444f6c45506c46516c47516c48526c49536c4a536c4b546c4c556c4d556c4e566c4f5"
                       "76c50576c51586d52596d"
                       "535a6d545a6d555b6d555c6d565c6d575d6d585e6d595e6e5a5f6e5b606e5c616e5d616e5e6"
                       "26e5e636f5f636f60646f"
                       "61656f62656f636670646770656870656870666970676a71686a71696b716a6c716b6d726c6"
                       "d726c6e726d6f726e6f73"
                       "6f7073707173717274727274727374737475747475757575767676777776777777787877797"
                       "9777a7a787b7a787c7b78"
                       "7d7c787e7c787e7d787f7e78807f78817f78828079838179848279858279868379878478888"
                       "5788985788a86788b8778"
                       "8c88788d88788e89788f8a78908b78918b78928c78928d78938e78948e77958f77969077979"
                       "1779892779992779a9376"
                       "9b94769c95769d95769e96769f9775a09875a19975a29975a39a74a49b74a59c74a69c74a79"
                       "d73a89e73a99f73aaa073"
                       "aba072aca172ada272aea371afa471b0a571b1a570b3a670b4a76fb5a86fb6a96fb7a96eb8a"
                       "a6eb9ab6dbaac6dbbad6d"
                       "bcae6cbdae6cbeaf6bbfb06bc0b16ac1b26ac2b369c3b369c4b468c5b568c6b667c7b767c8b"
                       "866c9b965cbb965ccba64"
                       "cdbb63cebc63cfbd62d0be62d1bf61d2c060d3c05fd4c15fd5c25ed6c35dd7c45cd9c55cdac"
                       "65bdbc75adcc859ddc858"
                       "dec958dfca57e0cb56e1cc55e2cd54e4ce53e5cf52e6d051e7d150e8d24fe9d34eead34cebd"
                       "44bedd54aeed649efd748"
                       "f0d846f1d945f2da44f3db42f5dc41f6dd3ff7de3ef8df3cf9e03afbe138fce236fde334fee"
                       "434fee535fee636fee838"}},
    {"turbo", Listed{256,
                     "30123b32154333184a341b51351e5836215f37246638276d392a733a2d793b2f803c32863d358"
                     "b3e38913f3b973f3e9c"
                     "4040a24143a74146ac4249b1424bb5434eba4451bf4454c34456c74559cb455ccf455ed34661d"
                     "64664da4666dd4669e0"
                     "466be3476ee64771e94773eb4776ee4778f0477bf2467df44680f64682f84685fa4687fb458af"
                     "c458cfd448ffe4391fe"
                     "4294ff4196ff4099ff3e9bfe3d9efe3ba0fd3aa3fc38a5fb37a8fa35abf833adf731aff52fb2f"
                     "42eb4f22cb7f02ab9ee"
                     "28bceb27bee925c0e723c3e422c5e220c7df1fc9dd1ecbda1ccdd81bd0d51ad2d21ad4d019d5c"
                     "d18d7ca18d9c818dbc5"
                     "18ddc218dec018e0bd19e2bb19e3b91ae4b61ce6b41de7b21fe9af20eaac22ebaa25eca727eea"
                     "42aefa12cf09e2ff19b"
                     "32f29835f39438f4913cf58e3ff68a43f78746f8844af8804ef97d52fa7a55fa7659fb735dfc6"
                     "f61fc6c65fd6969fd66"
                     "6dfe6271fe5f75fe5c79fe597dff5680ff5384ff5188ff4e8bff4b8fff4992ff4796fe4499fe4"
                     "29cfe409ffd3fa1fd3d"
                     "a4fc3ca7fc3aa9fb39acfb38affa37b1f936b4f836b7f735b9f635bcf534bef434c1f334c3f13"
                     "4c6f034c8ef34cbed34"
                     "cdec34d0ea34d2e935d4e735d7e535d9e436dbe236dde037dfdf37e1dd37e3db38e5d938e7d73"
                     "9e9d539ebd339ecd13a"
                     "eecf3aefcd3af1cb3af2c93af4c73af5c53af6c33af7c13af8be39f9bc39faba39fbb838fbb63"
                     "7fcb336fcb136fdae35"
                     "fdac34fea933fea732fea431fea130fe9e2ffe9b2dfe992cfe962bfe932afe9029fd8d27fd8a2"
                     "6fc8725fc8423fb8122"
                     "fb7e21fa7b1ff9781ef9751df8721cf76f1af66c19f56918f46617f36315f26014f15d13f05b1"
                     "2ef5811ed5510ec530f"
                     "eb500eea4e0de84b0ce7490ce5470be4450ae2430ae14109df3f08dd3d08dc3b07da3907d8370"
                     "6d63506d43305d23105"
                     "d02f05ce2d04cc2b04ca2a04c82803c52603c32503c12302be2102bc2002b91e02b71d02b41b0"
                     "1b21a01af1801ac1701"
                     "a91601a71401a41301a112019e10019b0f01980e01950d01920b018e0a018b090288080285070"
                     "28106027e05027a0403"}},
    {"twilight",
     Listed{
         510,
         "e2d9e2e1d9e2e1d9e2e0d9e2e0d9e2dfd9e1ded9e1ded9e1ddd9e0dcd9e0dcd9dfdbd8dfdad8dfd9d8ded8d8d"
         "ed7d7dd"
         "d6d7ddd5d6dcd4d6dcd3d6dbd2d5dbd1d5dad0d4d9ced3d9cdd3d8ccd2d8cbd2d7c9d1d7c8d0d6c7d0d5c5cfd"
         "5c4ced4"
         "c2ced4c1cdd3bfccd3beccd2bccbd1bbcad1b9c9d0b8c9d0b6c8cfb5c7cfb3c6ceb2c6ceb0c5cdafc4cdadc3c"
         "dacc2cc"
         "aac2cca9c1cba7c0cba6bfcaa4becaa3becaa1bdc9a0bcc99ebbc99dbac89cb9c89ab8c899b8c897b7c796b6c"
         "795b5c7"
         "93b4c692b3c691b2c68fb1c68eb1c58db0c58cafc58aaec589adc588acc487abc486aac485a9c484a8c482a7c"
         "381a6c3"
         "80a5c37fa5c37ea4c37da3c37ca2c27ba1c27aa0c2799fc2789ec2779dc2769cc1769bc1759ac17499c17398c"
         "17297c1"
         "7196c17195c07094c06f93c06e92c06e91c06d90c06c8fbf6c8ebf6b8dbf6b8cbf6a8bbf698abf6989be6888b"
         "e6887be"
         "6786be6785be6684bd6683bd6682bd6580bd657fbd647ebc647dbc647cbc637bbc637abb6379bb6278bb6277b"
         "b6276ba"
         "6275ba6173ba6172ba6171b96170b9616fb9606eb8606db8606cb8606ab76069b76068b66067b66066b65f65b"
         "55f64b5"
         "5f62b45f61b45f60b45f5fb35f5eb35f5db25f5bb25f5ab15f59b15f58b05f57b05f55af5e54ae5e53ae5e52a"
         "d5e51ad"
         "5e4fac5e4eab5e4dab5e4caa5e4ba95e49a95e48a85e47a75e46a65e45a65e43a55d42a45d41a35d40a25d3ea"
         "15d3da1"
         "5d3ca05d3b9f5d3a9e5c389d5c379c5c369b5c359a5c34995b32985b31965b30955b2f945a2e935a2d925a2b9"
         "0592a8f"
         "59298e59288d58278b58268a572588572487572385562284562182552081551f7f541e7e531e7c531d7a521c7"
         "9511b77"
         "511a75501a744f19724f19704e186f4d176d4c176b4c16694b16684a156649156448156347146147145f46145"
         "e45135c"
         "44135a4313594212574112564112544012533f12513e11503d114e3d114d3c114b3b114a3a11493a114839114"
         "6381145"
         "37114437114336114236114135114034113f34113e33113d33113c32123b32123a31123a31133930133830143"
         "72f1436"
         "30143731133731133732123733123733123734123834123835113836113836113937113938113939113a3a113"
         "a3a113a"
         "3b113b3c113b3d113c3e113c3f123d40123d41123d42123e43123e44123f4612404713404813414913414a134"
         "24b1342"
         "4d14434e14434f14445014445215455315455415465615465716475816475916485b16485c17495d17495f174"
         "a60184a"
         "61184b63184b64194b65194c67194c681a4d691a4d6b1b4d6c1b4e6d1b4e6f1c4e701c4e711d4f721d4f741e4"
         "f751e4f"
         "761f4f781f4f7920507a20507b21507d21507e22507f235080235081245083255084255085265086275087275"
         "0882850"
         "8a29508b2a508c2a508d2b508e2c508f2d50902e50912f50922f5093305094315095325096335097345098355"
         "0993650"
         "9a37509b38509c39509d3a509e3b509f3c50a03d50a03e50a13f50a24050a34150a44250a54350a54450a6455"
         "0a74650"
         "a84750a94850a94950aa4a50ab4b50ac4c50ac4d51ad4e51ae5051af5151af5251b05351b15452b15552b2565"
         "2b35752"
         "b35953b45a53b55b53b55c54b65d54b65e54b75f55b86155b86255b96356b96456ba6557ba6657bb6857bb695"
         "8bc6a58"
         "bc6b59bd6c5abd6e5abe6f5bbe705bbf715cbf725dc0745dc0755ec0765fc1775fc17960c27a61c27b62c27c6"
         "3c37d63"
         "c37f64c48065c48166c48267c58468c58569c5866ac6876bc6896cc68a6dc68b6ec78c6fc78e71c78f72c8907"
         "3c89174"
         "c89275c89477c99578c99679c9977bca997cca9a7dca9b7fca9c80cb9d82cb9f83cba085cca186cca287cca38"
         "9cca58b"
         "cda68ccda78ecda88fcea991ceab92ceac94cfad96cfae97cfaf99d0b09bd0b29cd0b39ed1b4a0d1b5a1d1b6a"
         "3d2b7a5"
         "d2b8a7d3b9a8d3baaad4bcacd4bdadd4beafd5bfb1d5c0b3d6c1b4d6c2b6d7c3b8d7c4b9d8c5bbd8c6bdd8c7b"
         "ed9c8c0"
         "d9c9c2dacac3dacbc5dbcbc6dbccc8dccdcadccecbdccfcdddd0ceddd0cfddd1d1ded2d2ded3d3ded3d4dfd4d"
         "6dfd4d7"
         "dfd5d8e0d6d9e0d6dae0d7dae0d7dbe1d7dce1d8dde1d8dee1d8dfe2d8dfe2d9e0e2d9e1e2d9e1e2d9e2"}},
    {"twilight_shifted",
     Listed{
         510,
         "30143730133831133931123a32123a32123b33113c33113d34113e34113f35114036114136114237114337114"
         "4381145"
         "3911463a11483a11493b114a3c114b3d114d3d114e3e11503f125140125341125441125642125743135944135"
         "a45135c"
         "46145e47145f4714614815634915644a15664b16684c16694c176b4d176d4e186f4f19704f1972501a74511a7"
         "5511b77"
         "521c79531d7a531e7c541e7e551f7f55208156218256228457238557248757258858268a58278b59288d59298"
         "e592a8f"
         "5a2b905a2d925a2e935b2f945b30955b31965b32985c34995c359a5c369b5c379c5c389d5d3a9e5d3b9f5d3ca"
         "05d3da1"
         "5d3ea15d40a25d41a35d42a45e43a55e45a65e46a65e47a75e48a85e49a95e4ba95e4caa5e4dab5e4eab5e4fa"
         "c5e51ad"
         "5e52ad5e53ae5e54ae5f55af5f57b05f58b05f59b15f5ab15f5bb25f5db25f5eb35f5fb35f60b45f61b45f62b"
         "45f64b5"
         "5f65b56066b66067b66068b66069b7606ab7606cb8606db8606eb8616fb96170b96171b96172ba6173ba6275b"
         "a6276ba"
         "6277bb6278bb6379bb637abb637bbc647cbc647dbc647ebc657fbd6580bd6682bd6683bd6684bd6785be6786b"
         "e6887be"
         "6888be6989be698abf6a8bbf6b8cbf6b8dbf6c8ebf6c8fbf6d90c06e91c06e92c06f93c07094c07195c07196c"
         "17297c1"
         "7398c17499c1759ac1769bc1769cc1779dc2789ec2799fc27aa0c27ba1c27ca2c27da3c37ea4c37fa5c380a5c"
         "381a6c3"
         "82a7c384a8c485a9c486aac487abc488acc489adc58aaec58cafc58db0c58eb1c58fb1c691b2c692b3c693b4c"
         "695b5c7"
         "96b6c797b7c799b8c89ab8c89cb9c89dbac89ebbc9a0bcc9a1bdc9a3becaa4becaa6bfcaa7c0cba9c1cbaac2c"
         "cacc2cc"
         "adc3cdafc4cdb0c5cdb2c6ceb3c6ceb5c7cfb6c8cfb8c9d0b9c9d0bbcad1bccbd1beccd2bfccd3c1cdd3c2ced"
         "4c4ced4"
         "c5cfd5c7d0d5c8d0d6c9d1d7cbd2d7ccd2d8cdd3d8ced3d9d0d4d9d1d5dad2d5dbd3d6dbd4d6dcd5d6dcd6d7d"
         "dd7d7dd"
         "d8d8ded9d8dedad8dfdbd8dfdcd9dfdcd9e0ddd9e0ded9e1ded9e1dfd9e1e0d9e2e0d9e2e1d9e2e1d9e2e2d9e"
         "2e2d9e2"
         "e2d9e1e2d9e1e2d9e0e2d8dfe1d8dfe1d8dee1d8dde1d7dce0d7dbe0d7dae0d6dae0d6d9dfd5d8dfd4d7dfd4d"
         "6ded3d4"
         "ded3d3ded2d2ddd1d1ddd0cfddd0cedccfcddccecbdccdcadbccc8dbcbc6dacbc5dacac3d9c9c2d9c8c0d8c7b"
         "ed8c6bd"
         "d8c5bbd7c4b9d7c3b8d6c2b6d6c1b4d5c0b3d5bfb1d4beafd4bdadd4bcacd3baaad3b9a8d2b8a7d2b7a5d1b6a"
         "3d1b5a1"
         "d1b4a0d0b39ed0b29cd0b09bcfaf99cfae97cfad96ceac94ceab92cea991cda88fcda78ecda68ccca58bcca38"
         "9cca287"
         "cca186cba085cb9f83cb9d82ca9c80ca9b7fca9a7dca997cc9977bc99679c99578c89477c89275c89174c8907"
         "3c78f72"
         "c78e71c78c6fc68b6ec68a6dc6896cc6876bc5866ac58569c58468c48267c48166c48065c37f64c37d63c27c6"
         "3c27b62"
         "c27a61c17960c1775fc0765fc0755ec0745dbf725dbf715cbe705bbe6f5bbd6e5abd6c5abc6b59bc6a58bb695"
         "8bb6857"
         "ba6657ba6557b96456b96356b86255b86155b75f55b65e54b65d54b55c54b55b53b45a53b35953b35752b2565"
         "2b15552"
         "b15452b05351af5251af5151ae5051ad4e51ac4d51ac4c50ab4b50aa4a50a94950a94850a84750a74650a6455"
         "0a54450"
         "a54350a44250a34150a24050a13f50a03e50a03d509f3c509e3b509d3a509c39509b38509a375099365098355"
         "0973450"
         "963350953250943150933050922f50912f50902e508f2d508e2c508d2b508c2a508b2a508a295088285087275"
         "0862750"
         "8526508425508325508124508023507f23507e22507d21507b21507a2050792050781f4f761f4f751e4f741e4"
         "f721d4f"
         "711d4f701c4e6f1c4e6d1b4e6c1b4e6b1b4d691a4d681a4d67194c65194c64194b63184b61184b60184a5f174"
         "a5d1749"
         "5c17495b16485916485816475716475615465415465315455215455014444f14444e14434d14434b13424a134"
         "2491341"
         "48134147134046124044123f43123e42123e41123d40123d3f123d3e113c3d113c3c113b3b113b3a113a3a113"
         "a39113a"
         "3811393711393611393611383511383412383412383312373312373212373113373113373014372f1436"}},
    {"Accent", Listed{8, "7fc97fbeaed4fdc086ffff99386cb0f0027fbf5b17666666"}},
    {"Dark2", Listed{8, "1b9e77d95f027570b3e7298a66a61ee6ab02a6761d666666"}},
    {"Paired",
     Listed{12, "a6cee31f78b4b2df8a33a02cfb9a99e31a1cfdbf6fff7f00cab2d66a3d9affff99b15928"}},
    {"Pastel1", Listed{9, "fbb4aeb3cde3ccebc5decbe4fed9a6ffffcce5d8bdfddaecf2f2f2"}},
    {"Pastel2", Listed{8, "b3e2cdfdcdaccbd5e8f4cae4e6f5c9fff2aef1e2cccccccc"}},
    {"Set1", Listed{9, "e41a1c377eb84daf4a984ea3ff7f00ffff33a65628f781bf999999"}},
    {"Set2", Listed{8, "66c2a5fc8d628da0cbe78ac3a6d854ffd92fe5c494b3b3b3"}},
    {"Set3",
     Listed{12, "8dd3c7ffffb3bebadafb807280b1d3fdb462b3de69fccde5d9d9d9bc80bdccebc5ffed6f"}},
    {"tab10", Listed{10, "1f77b4ff7f0e2ca02cd627289467bd8c564be377c27f7f7fbcbd2217becf"}},
    {"tab20", Listed{20,
                     "1f77b4aec7e8ff7f0effbb782ca02c98df8ad62728ff98969467bdc5b0d58c564bc49c94e377c"
                     "2f7b6d27f7f7fc7c7c7"
                     "bcbd22dbdb8d17becf9edae5"}},
    {"tab20b", Listed{20,
                      "393b795254a36b6ecf9c9ede6379398ca252b5cf6bcedb9c8c6d31bd9e39e7ba52e7cb94843c"
                      "39ad494ad6616be7969c"
                      "7b4173a55194ce6dbdde9ed6"}},
    {"tab20c", Listed{20,
                      "3182bd6baed69ecae1c6dbefe6550dfd8d3cfdae6bfdd0a231a35474c476a1d99bc7e9c0756b"
                      "b19e9ac8bcbddcdadaeb"
                      "636363969696bdbdbdd9d9d9"}},
    {"Blues", Blend{9, "f7fbffdeebf7c6dbef9ecae16baed64292c62171b508519c08306b"}},
    {"BrBG", Blend{11, "5430058c510abf812ddfc27df6e8c3f5f5f5c7eae580cdc135978f01665e003c30"}},
    {"BuGn", Blend{9, "f7fcfde5f5f9ccece699d8c966c2a441ae76238b45006d2c00441b"}},
    {"BuPu", Blend{9, "f7fcfde0ecf4bfd3e69ebcda8c96c68c6bb188419d810f7c4d004b"}},
    {"GnBu", Blend{9, "f7fcf0e0f3dbccebc5a8ddb57bccc44eb3d32b8cbe0868ac084081"}},
    {"Greens", Blend{9, "f7fcf5e5f5e0c7e9c0a1d99b74c47641ab5d238b45006d2c00441b"}},
    {"Greys", Blend{9, "fffffff0f0f0d9d9d9bdbdbd969696737373525252252525000000"}},
    {"OrRd", Blend{9, "fff7ecfee8c8fdd49efdbb84fc8d59ef6548d7301fb300007f0000"}},
    {"Oranges", Blend{9, "fff5ebfee6cefdd0a2fdae6bfd8d3cf16913d94801a636037f2704"}},
    {"PRGn", Blend{11, "40004b762a839970abc2a5cfe7d4e8f7f7f7d9f0d3a6dba05aae611b783700441b"}},
    {"PiYG", Blend{11, "8e0152c51b7dde77aef1b6dafde0eff7f7f7e6f5d0b8e1867fbc414d9221276419"}},
    {"PuBu", Blend{9, "fff7fbece7f2d0d1e6a6bddb74a9cf3690c00570b0045a8d023858"}},
    {"PuBuGn", Blend{9, "fff7fbece2f0d0d1e6a6bddb67a9cf3690c002818a016c59014636"}},
    {"PuOr", Blend{11, "7f3b08b35806e08214fdb863fee0b6f7f7f7d8daebb2abd28073ac5427882d004b"}},
    {"PuRd", Blend{9, "f7f4f9e7e1efd4b9dac994c7df65b0e7298ace125698004367001f"}},
    {"Purples", Blend{9, "fcfbfdefedf5dadaebbcbddc9e9ac8807dba6a51a354278f3f007d"}},
    {"RdBu", Blend{11, "67001fb2182bd6604df4a582fddbc7f7f7f7d1e5f092c5de4393c32166ac053061"}},
    {"RdGy", Blend{11, "67001fb2182bd6604df4a582fddbc7ffffffe0e0e0bababa8787874d4d4d1a1a1a"}},
    {"RdPu", Blend{9, "fff7f3fde0ddfcc5c0fa9fb5f768a1dd3497ae017e7a017749006a"}},
    {"RdYlBu", Blend{11, "a50026d73027f46d43fdae61fee090ffffbfe0f3f8abd9e974add14575b4313695"}},
    {"RdYlGn", Blend{11, "a50026d73027f46d43fdae61fee08bffffbfd9ef8ba6d96a66bd631a9850006837"}},
    {"Reds", Blend{9, "fff5f0fee0d2fcbba1fc9272fb6a4aef3b2ccb181da50f1567000d"}},
    {"Spectral", Blend{11, "9e0142d53e4ff46d43fdae61fee08bffffbfe6f598abdda466c2a53288bd5e4fa2"}},
    {"YlGn", Blend{9, "ffffe5f7fcb9d9f0a3addd8e78c67941ab5d238443006837004529"}},
    {"YlGnBu", Blend{9, "ffffd9edf8b1c7e9b47fcdbb41b6c41d91c0225ea8253494081d58"}},
    {"YlOrBr", Blend{9, "ffffe5fff7bcfee391fec44ffe9929ec7014cc4c02993404662506"}},
    {"YlOrRd", Blend{9, "ffffccffeda0fed976feb24cfd8d3cfc4e2ae31a1cbd0026800026"}},
    {"coolwarm", Blend{33,
                       "3b4cc0445acc4d68d75775e16282ea6c8ef1779af782a5fb8db0fe98b9ffa3c2ffaec9fdb8d"
                       "0f9c2d5f4ccd9eed5dbe6"
                       "dddddde5d8d1ecd3c5f1ccb9f5c4adf7bba0f7b194f7a687f49a7bf18d6fec7f63e57058de6"
                       "04dd55042cb3e38c0282f"
                       "b40426"}},
    {"pink", Blend{64,
                   "1e0000321a1a4025254b2d2d5534345e3b3b6640406e4545754a4a7b4f4f8253538857578d5b5b9"
                   "35f5f9862629d6666"
                   "a26969a76c6cac6f6fb07272b57575b97878bd7b7bc27e7ec38481c58a83c79086c99588ca9a8bc"
                   "c9f8dcea490cfa992"
                   "d1ae94d3b297d4b799d6bb9bd8bf9dd9c3a0dbc7a2dccba4decfa6dfd3a8e1d7aae2daace4deaee"
                   "5e1b0e7e5b2e8e8b4"
                   "eaeab9ebebbfededc4eeeec9f0f0cef1f1d3f3f3d8f4f4ddf5f5e1f7f7e6f8f8eafafaeefbfbf3f"
                   "cfcf7fefefbffffff"}},
    {"bwr", Blend{3, "0000ffffffffff0000"}},
    {"brg", Blend{3, "0000ffff000000ff00"}},
    {"seismic", Blend{5, "00004c0000ffffffffff0000800000"}},
};

// A straight line from one value at x = 0 to another at x = 1. Equal arguments give a constant
// channel. For ramp(1, 0.5) at t = 128/255 the value is 1 - 0.5 * 0.502, about 0.749, which is 191
// of 255.
Channel ramp(double from, double to) {
    return {{0.0, from, from}, {1.0, to, to}};
}

constexpr double PI = 3.14159265358979323846;

// Creates all maps once and hands out read-only access to them. maps_ owns the objects, names_
// keeps their order for display and index_ finds them by name; add() is the one place that fills
// the three, which keeps them in step.
class Registry {
  public:
    // The order of the steps counts: tables, segment maps and formula maps first, reversed copies
    // last, as these are made from whatever is registered by then. A new base map therefore
    // belongs above the loop at the end.
    Registry() {
        for (const auto& [name, table] : TABLES) {
            // The init capture n = name is needed because name is a structured binding, which a
            // C++17 lambda cannot capture directly.
            std::visit(
                [&, n = name](const auto& t) {
                    // Left non-const so that the vector can be moved into the map instead of
                    // copied.
                    auto colors = parse_hex_table(t.hex);
                    // Decided at compile time for each alternative of the variant. Everything that
                    // is not Listed is blended, so a further alternative would need a branch of
                    // its own here.
                    if constexpr (std::is_same_v<std::decay_t<decltype(t)>, Listed>)
                        add(std::make_unique<ListedMap>(n, std::move(colors)));
                    else
                        add(std::make_unique<BlendMap>(n, std::move(colors)));
                },
                table);
        }
        // Classic maps, from their segment definitions.
        add_segmented("autumn", ramp(1, 1), ramp(0, 1), ramp(0, 0));
        // The three channels fall together from white at 0 to black at 1.
        add_segmented("binary", ramp(1, 0), ramp(1, 0), ramp(1, 0));
        // A grey run with a blue tint. Red and green rise together up to 0.365, where both are
        // 0.319 and blue is already at 0.444. From 0.746 on green and blue are level at 0.778 and
        // red, at 0.653, catches up until all three reach 1.
        add_segmented(
            "bone", {{0, 0, 0}, {0.746032, 0.652778, 0.652778}, {1, 1, 1}},
            {{0, 0, 0}, {0.365079, 0.319444, 0.319444}, {0.746032, 0.777778, 0.777778}, {1, 1, 1}},
            {{0, 0, 0}, {0.365079, 0.444444, 0.444444}, {1, 1, 1}});
        // Goes from cyan (0, 1, 1) to magenta (1, 0, 1), with blue held at full strength.
        add_segmented("cool", ramp(0, 1), ramp(1, 0), ramp(1, 1));
        // Red is full from 0.81 on, while green and blue keep rising to less than 1. The last
        // colour is therefore (255, 199, 127) and not white.
        add_segmented("copper", {{0, 0, 0}, {0.809524, 1, 1}, {1, 1, 1}},
                      {{0, 0, 0}, {1, 0.7812, 0.7812}}, {{0, 0, 0}, {1, 0.4975, 0.4975}});
        // Position i / 255 gives exactly i on each channel, so the 256 positions produce the 256
        // distinct greys.
        add_segmented("gray", ramp(0, 1), ramp(0, 1), ramp(0, 1));
        // The channels fill one after the other: red up to 0.365, green from there to 0.746, then
        // blue. Red starts at 0.0416, so the first colour is (11, 0, 0), slightly off black.
        add_segmented("hot", {{0, 0.0416, 0.0416}, {0.365079, 1, 1}, {1, 1, 1}},
                      {{0, 0, 0}, {0.365079, 0, 0}, {0.746032, 1, 1}, {1, 1, 1}},
                      {{0, 0, 0}, {0.746032, 0, 0}, {1, 1, 1}});
        // Runs through red, yellow, green, cyan, blue and magenta and back towards red. The two
        // ends do not match exactly: the first colour is (255, 0, 0) and the last is (255, 0, 24),
        // because blue ends at 0.09375.
        add_segmented("hsv",
                      {{0, 1, 1},
                       {0.158730, 1, 1},
                       {0.174603, 0.96875, 0.96875},
                       {0.333333, 0.03125, 0.03125},
                       {0.349206, 0, 0},
                       {0.666667, 0, 0},
                       {0.682540, 0.03125, 0.03125},
                       {0.841270, 0.96875, 0.96875},
                       {0.857143, 1, 1},
                       {1, 1, 1}},
                      {{0, 0, 0},
                       {0.158730, 0.9375, 0.9375},
                       {0.174603, 1, 1},
                       {0.507937, 1, 1},
                       {0.666667, 0.0625, 0.0625},
                       {0.682540, 0, 0},
                       {1, 0, 0}},
                      {{0, 0, 0},
                       {0.333333, 0, 0},
                       {0.349206, 0.0625, 0.0625},
                       {0.507937, 1, 1},
                       {0.841270, 1, 1},
                       {0.857143, 0.9375, 0.9375},
                       {1, 0.09375, 0.09375}});
        // Dark blue to dark red, with the ends at half strength. In the middle, red rises while
        // blue falls: at t = 0.5 both are about 0.484 and green is 1, which gives (123, 255, 123).
        add_segmented(
            "jet", {{0, 0, 0}, {0.35, 0, 0}, {0.66, 1, 1}, {0.89, 1, 1}, {1, 0.5, 0.5}},
            {{0, 0, 0}, {0.125, 0, 0}, {0.375, 1, 1}, {0.64, 1, 1}, {0.91, 0, 0}, {1, 0, 0}},
            {{0, 0.5, 0.5}, {0.11, 1, 1}, {0.34, 1, 1}, {0.65, 0, 0}, {1, 0, 0}});
        // Magenta (1, 0, 1) to yellow (1, 1, 0), with red constant.
        add_segmented("spring", ramp(1, 1), ramp(0, 1), ramp(1, 0));
        // Blue stays at 0.4, which is 102 of 255; the colours go from (0, 0.5, 0.4) to (1, 1,
        // 0.4).
        add_segmented("summer", ramp(0, 1), ramp(0.5, 1), ramp(0.4, 0.4));
        // Blue (0, 0, 1) to a green with half blue (0, 1, 0.5); red is not used.
        add_segmented("winter", ramp(0, 0), ramp(0, 1), ramp(1, 0.5));
        // Red stays close to full while green drops steadily and blue is gone by 0.5. That takes
        // the map from a pale yellow, (228, 255, 122), to an orange, (252, 127, 0).
        add_segmented("Wistia",
                      {{0, 0.894118, 0.894118},
                       {0.25, 1, 1},
                       {0.5, 1, 1},
                       {0.75, 1, 1},
                       {1, 0.988235, 0.988235}},
                      {{0, 1, 1},
                       {0.25, 0.909804, 0.909804},
                       {0.5, 0.741176, 0.741176},
                       {0.75, 0.627451, 0.627451},
                       {1, 0.498039, 0.498039}},
                      {{0, 0.478431, 0.478431},
                       {0.25, 0.101961, 0.101961},
                       {0.5, 0, 0},
                       {0.75, 0, 0},
                       {1, 0, 0}});
        // The channels share their anchors, so each anchor can be read as one colour: (0.5, 1, 1,
        // 0.6) is a light yellow and (0.75, 0.5, 0.36, 0.33) a brown. Brightness drops between
        // those two and climbs again to white, so a brighter colour does not always mean a higher
        // value.
        add_segmented(
            "terrain",
            {{0, 0.2, 0.2}, {0.15, 0, 0}, {0.25, 0, 0}, {0.5, 1, 1}, {0.75, 0.5, 0.5}, {1, 1, 1}},
            {{0, 0.2, 0.2},
             {0.15, 0.6, 0.6},
             {0.25, 0.8, 0.8},
             {0.5, 1, 1},
             {0.75, 0.36, 0.36},
             {1, 1, 1}},
            {{0, 0.6, 0.6},
             {0.15, 1, 1},
             {0.25, 0.4, 0.4},
             {0.5, 0.6, 0.6},
             {0.75, 0.33, 0.33},
             {1, 1, 1}});
        // Maps defined by the classic plotting-program palette formulas.
        add_function(
            "rainbow", [](double x) { return std::abs(2 * x - 0.5); },
            [](double x) { return std::sin(x * PI); },
            [](double x) { return std::cos(x * PI / 2); });
        // Blue is a full sine wave and negative above x = 0.5, where clamping keeps it at 0. The
        // upper half therefore has only red and green and ends in yellow, as both are 1 at x = 1.
        add_function(
            "gnuplot", [](double x) { return std::sqrt(x); }, [](double x) { return x * x * x; },
            [](double x) { return std::sin(x * 2 * PI); });
        // Red and green are straight lines that are cut off at both ends by the clamping. Red is 0
        // up to x = 0.25 and full from 0.57; green is 0 up to 0.42 and full from 0.92.
        add_function(
            "gnuplot2", [](double x) { return x / 0.32 - 0.78125; },
            [](double x) { return 2 * x - 0.84; },
            [](double x) {
                // Blue climbs from 0 to full strength within the first quarter, while red and
                // green are still at 0.
                if (x < 0.25) return 4 * x;
                // At x = 0.25 this gives 1.34, which is clamped to 1, so there is no visible jump
                // from the piece before. Blue starts to fall at x = 0.42 and is 0 at 0.92.
                if (x < 0.92) return -2 * x + 1.84;
                // Rises again from 0 at x = 0.92 to 1 at x = 1, where red and green are full
                // already, so the map ends in white.
                return x / 0.08 - 11.5;
            });
        // Green falls from 0.5 to 0 at x = 1/3 and then rises to 1, as the absolute value folds
        // the line upwards. Red is negative and clamped to 0 until x = 2/3. The map starts at (0,
        // 128, 0) and ends in white.
        add_function(
            "ocean", [](double x) { return 3 * x - 2; },
            [](double x) { return std::abs((3 * x - 1) / 2); }, [](double x) { return x; });
        // Three lines of equal slope, each starting a quarter after the one before: red is full at
        // 0.5, green at 0.75 and blue at 1. Clamping supplies the flat parts, so the map goes from
        // black to white.
        add_function(
            "afmhot", [](double x) { return 2 * x; }, [](double x) { return 2 * x - 0.5; },
            [](double x) { return 2 * x - 1; });
        // Position i / 255 gives the grey 255 - i, a straight run from white to black.
        add_function(
            "gist_yarg", [](double x) { return 1 - x; }, [](double x) { return 1 - x; },
            [](double x) { return 1 - x; });

        // Taken before the loop because add() makes maps_ longer. Comparing with the live size
        // would go on to reverse the reversed maps and never finish.
        const std::size_t base_count = maps_.size();
        for (std::size_t i = 0; i < base_count; ++i) {
            // Points at the map object itself and not into the vector, so it stays valid when
            // add() makes the vector reallocate.
            const ColorMap* base = maps_[i].get();
            // The copy of "viridis" is called "viridis_r". In the list of names the reversed maps
            // follow after all the base maps.
            add(std::make_unique<ReversedMap>(base->name() + "_r", base));
        }
    }

    // In order of registration, not sorted. The reference stays valid as long as the registry
    // does.
    const std::vector<std::string>& names() const { return names_; }
    // Exact and case-sensitive; an unknown name gives a null pointer instead of an exception.
    const ColorMap* find(std::string_view name) const {
        // The string is built because a std::map with the default comparison cannot be searched
        // with a string_view.
        const auto it = index_.find(std::string(name));
        return it == index_.end() ? nullptr : it->second;
    }

  private:
    // Takes ownership of the map. Names should be unique: with a repeated one, names_ would hold
    // it twice while index_ leads only to the map added last.
    void add(std::unique_ptr<ColorMap> map) {
        names_.push_back(map->name());
        // Has to come before the move below, after which map is null and neither its name nor its
        // address could be read.
        index_[map->name()] = map.get();
        maps_.push_back(std::move(map));
    }
    // Channels are moved along the whole way into the map, so the braced lists at the call sites
    // are not copied again here.
    void add_segmented(const char* name, Channel r, Channel g, Channel b) {
        add(std::make_unique<SegmentedMap>(name, std::move(r), std::move(g), std::move(b)));
    }
    // The parameter type turns the lambdas at the call sites into function pointers, which works
    // only while they capture nothing.
    void add_function(const char* name, FunctionMap::Fn r, FunctionMap::Fn g, FunctionMap::Fn b) {
        add(std::make_unique<FunctionMap>(name, r, g, b));
    }

    // Owns the maps. They live on the heap one by one, so the raw pointers in index_ and in
    // ReversedMap survive a reallocation of this vector.
    std::vector<std::unique_ptr<ColorMap>> maps_;
    // Same order and length as maps_.
    std::vector<std::string> names_;
    // Does not own what it points to; the entries are valid for as long as maps_ is.
    std::map<std::string, const ColorMap*> index_;
};

// The one shared registry. It is built at the first call, and C++ guarantees that this happens
// once even when several threads arrive together. It is const afterwards, so maps handed out stay
// valid until the statics are destroyed at program exit.
const Registry& registry() {
    static const Registry r;
    return r;
}

}  // namespace

// Copies the names from the table at the first call and returns the same vector from then on. The
// order is that of the table, and colours with two spellings, such as gray and grey, appear under
// both.
const std::vector<std::string>& named_color_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& c : CSS_COLORS)
            out.emplace_back(c.name);
        return out;
    }();
    return names;
}

// Finds a colour by its exact lower-case name in the sorted table. Unknown, empty or differently
// spelled names give nullopt, so the caller can tell a failure from a real colour.
std::optional<QColor> named_color(std::string_view name) {
    // Yields the first row whose name is not less than the one asked for, which is the match or
    // the place where it would stand. The comparison takes a row and a name, so no row has to be
    // built for the search.
    const auto it =
        std::lower_bound(std::begin(CSS_COLORS), std::end(CSS_COLORS), name,
                         [](const NamedRgb& c, std::string_view n) { return c.name < n; });
    // The end test comes first because the end position must not be read. "zebra" sorts after the
    // last row and stops there; "grex" lands on "grey" and is turned down by the name comparison.
    if (it == std::end(CSS_COLORS) || it->name != name) return std::nullopt;
    // fromRgb ignores the alpha byte, which is 0 in the table, and makes the colour opaque.
    return QColor::fromRgb(it->rgb);
}

// Tries the name table first, then the form "#rrggbb", and falls back to black, so the caller gets
// a valid colour for every input. A failure looks the same as a real "black"; use named_color
// where the difference matters.
QColor color_or_black(std::string_view name) {
    if (auto c = named_color(name)) return *c;
    // The length is tested first, so an empty name is not indexed. Only the seven-character form
    // gets through: QColor would also read shorter ones, but here "#fff" ends up as black.
    if (name.size() == 7 && name[0] == '#') {
        // The length is passed along because a string_view need not end in a zero character.
        const QColor c(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
        // Rejects text of the right length with wrong digits, such as "#12345g", which then falls
        // through to black.
        if (c.isValid()) return c;
    }
    return QColor(Qt::black);
}

// The first call here or in find_colormap builds the registry with all its maps. The names
// returned can be passed to find_colormap as they are.
const std::vector<std::string>& colormap_names() {
    return registry().names();
}

// The map belongs to the registry, so the caller must not delete it. Test the result for null
// before use, as an unknown name is not reported in any other way.
const ColorMap* find_colormap(std::string_view name) {
    return registry().find(name);
}

}  // namespace zarn

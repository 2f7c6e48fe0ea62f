// Named colours and colour maps of the plotting layer.
#pragma once

#include <QColor>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The 148 named colours of CSS Color Module Level 4, in alphabetical order.
const std::vector<std::string>& named_color_names();

// The colour of a name of that list, or nullopt. Lower case only, as the list writes them.
std::optional<QColor> named_color(std::string_view name);

// A named colour, or any "#rrggbb" text; black for anything else, so that a colour read from
// a file can never stop a drawing.
QColor color_or_black(std::string_view name);

// A colour map: maps [0, 1] to a colour. Values outside are clamped, NaN gives the low end.
class ColorMap {
  public:
    virtual ~ColorMap() = default;
    virtual QColor at(double x) const = 0;
    const std::string& name() const { return name_; }

  protected:
    explicit ColorMap(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
};

// Every colour-map name known: the base maps, then each of them reversed (name + "_r").
const std::vector<std::string>& colormap_names();

// The map of a name of that list, or nullptr.
const ColorMap* find_colormap(std::string_view name);

}  // namespace zarn

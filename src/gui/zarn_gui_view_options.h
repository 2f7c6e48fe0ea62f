// Which views of a result are on: one value that the View menu shows and changes
// (MenuBar::views), the remembered settings keep (Remembered) and the displays draw
// (render_result). A new view is a field here with its row in VIEW_FIELDS, its item in the
// View menu, its drawing and a test.
#pragma once

#include <array>
#include <string_view>

namespace zarn {

// All off: the regions alone, as always.
struct ViewOptions {
    bool confidence = false;   // View > Surface > Confidence; off: Regions
    bool show_model = false;   // View > Show Model
    bool mark_errors = false;  // View > Mark Errors
    bool legend = false;       // View > Legend
    // View > Training Replay: a Train records its steps, a timeline under the Train display
    // shows them.
    bool training_replay = false;

    bool operator==(const ViewOptions&) const = default;
};

// How the settings file keeps a view: under its key, as the text of off or on.
struct ViewField {
    bool ViewOptions::*flag;
    std::string_view key;
    std::string_view off;
    std::string_view on;
};

// Written and read word for word: settings files written before read the same.
inline constexpr std::array<ViewField, 5> VIEW_FIELDS{{
    {&ViewOptions::confidence, "view/surface", "regions", "confidence"},
    {&ViewOptions::show_model, "view/show_model", "false", "true"},
    {&ViewOptions::mark_errors, "view/mark_errors", "false", "true"},
    {&ViewOptions::legend, "view/legend", "false", "true"},
    {&ViewOptions::training_replay, "view/training_replay", "false", "true"},
}};
static_assert(sizeof(ViewOptions) == VIEW_FIELDS.size() * sizeof(bool),
              "every field of ViewOptions needs its row in VIEW_FIELDS");

}  // namespace zarn

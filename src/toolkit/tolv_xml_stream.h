// A small streaming XML reader for the parts of a spreadsheet: the text is fed in pieces as it
// is inflated, and the reader hands on start tags, end tags and text as it meets them, so that
// a part is checked while it is read and never held whole, nor as a tree. Internal to the
// toolkit.
//
// What it reads: elements, attributes, character and the five predefined entity references
// (others are kept as written, as pugixml does), CDATA sections, comments, processing
// instructions and a document type declaration (skipped). Line ends in text become "\n".
// It checks that tags nest and close and that there is one root element; it does not check
// names or encodings beyond that (a part must be UTF-8: a UTF-16 byte-order mark is refused).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::xml {

// The name after its prefix ("r:id" -> "id").
std::string_view local_name(std::string_view name);

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The value of the attribute whose whole name is name, or nullptr.
const std::string* attribute(const Attributes& attributes, std::string_view name);

class Handler {
  public:
    virtual ~Handler() = default;
    // Each returns false to stop the reading (the handler knows why).
    virtual bool start(std::string_view name, const Attributes& attributes) = 0;
    virtual bool end(std::string_view name) = 0;
    // A piece of an element's text; one text may come in several pieces.
    virtual bool text(std::string_view piece) = 0;
};

class StreamReader {
  public:
    explicit StreamReader(Handler& handler) : handler_(handler) {}

    // Reads the next piece; false once the text is malformed (error() says why) or the
    // handler stopped (error() is empty then).
    bool feed(std::string_view piece);
    // After the last piece: false when the document is incomplete.
    bool finish();
    const std::string& error() const { return error_; }

  private:
    enum class State {
        Start,        // before anything: a byte-order mark may come
        Text,         // between tags
        Entity,       // after "&" in text
        Open,         // after "<"
        Bang,         // after "<!"
        Comment,      // inside "<!--"
        CData,        // inside "<![CDATA["
        Instruction,  // inside "<?"
        Doctype,      // inside "<!DOCTYPE"
        StartName,    // the name of a start tag
        InTag,        // between the attributes of a start tag
        AttrName,
        AttrEquals,  // after an attribute's name, before "="
        AttrQuote,   // after "=", before the quote
        AttrValue,
        AttrEntity,  // after "&" in an attribute value
        EmptyEnd,    // after "/" in a start tag
        EndName,     // the name of an end tag
        EndSpace,    // after the name of an end tag
    };

    bool fail(const char* why);
    bool stop();  // ends the reading: no piece is read after a failure or a handler's stop
    bool flush_text();
    bool emit_start(bool empty);
    bool emit_end(std::string_view name);
    // Appends the entity held in entity_ (without "&" and ";") to out, as it stands for.
    void resolve_entity(std::string& out) const;
    bool step(char c);
    // Adds c to a name being read (within bounds).
    bool grow_name(std::string& name, char c);
    // A tag that lies whole in a piece (body: between "<" and ">"): read at once, or No to
    // leave it to step.
    enum class Whole { Done, Failed, No };
    Whole whole_tag(std::string_view body);

    Handler& handler_;
    State state_ = State::Start;
    std::string error_;
    std::string text_;
    std::string entity_;
    std::string name_;
    std::string attr_name_;
    std::string attr_value_;
    char quote_ = '"';
    Attributes attributes_;
    std::vector<std::string> open_;  // the names of the elements open, outermost first
    std::size_t depth_ = 0;          // how many of open_ are open
    std::string marker_;             // what "<!" began, or the last characters of a section
    bool stopped_ = false;
    bool root_seen_ = false;
    bool root_closed_ = false;
    bool after_cr_ = false;   // a "\r" was just turned into "\n": a "\n" after it is dropped
    int doctype_depth_ = 0;   // open "[" of a document type declaration
    char doctype_quote_ = 0;  // the quote a declaration is inside, or 0
};

}  // namespace zarn::xml

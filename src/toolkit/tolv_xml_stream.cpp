/*
 * Turns XML text that arrives in arbitrary pieces into handler calls for start tags, end tags and
 * text. A state machine takes one byte at a time and keeps what it needs between pieces in
 * members, so a piece may end anywhere. Two shortcuts in feed, for tags and for runs of plain text
 * that lie in one piece, must give the same result as that slow path. Both paths meet in
 * emit_start and emit_end, which check nesting. The caller feeds the pieces in order and then
 * calls finish, since only that notices a document cut short.
 */
#include "toolkit/tolv_xml_stream.h"

#include <charconv>
#include <cstdint>

namespace zarn::xml {

namespace {

// Bounds on what one piece of markup may hold: a spreadsheet's names and values are short,
// and a crafted part must not make one of them grow with the part.
constexpr std::size_t MAX_NAME = 1024;
constexpr std::size_t MAX_ATTRIBUTE = std::size_t{1} << 20;
constexpr std::size_t MAX_ATTRIBUTES = 256;
constexpr std::size_t MAX_DEPTH = 256;
constexpr std::size_t MAX_ENTITY = 10;  // "#x10FFFF" and the longest name fit
// Text is handed on in pieces of about this size.
constexpr std::size_t TEXT_PIECE = std::size_t{64} << 10;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The "=" is included so that one test serves both element and attribute names; after an element
// name it leads to a failure.
bool ends_name(char c) {
    return is_space(c) || c == '/' || c == '>' || c == '=';
}

// Expects a code point already checked by resolve_entity. For example 0x20AC takes the three-byte
// branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

constexpr std::string_view BOM = "\xEF\xBB\xBF";

}  // namespace

std::string_view local_name(std::string_view name) {
    // The last colon counts, so "a:b:c" gives "c". The result is a view into the argument and
    // lives no longer than that.
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The prefix is part of the name here: looking for "id" does not find "r:id". For the list a
// handler is given, the pointer must not be kept, because the reader clears that list at the next
// start tag.
const std::string* attribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

bool StreamReader::fail(const char* why) {
    // The first reason is kept, so a later failure cannot hide the cause.
    if (error_.empty()) error_ = why;
    return false;
}

// Hands over the collected text and empties the buffer, whatever the handler answers. The
// handler's view is valid only during the call. Pieces are cut by byte count, so a multibyte
// character may be split between two calls.
bool StreamReader::flush_text() {
    if (text_.empty()) return true;
    const bool go_on = handler_.text(text_);
    text_.clear();
    return go_on;
}

// The result goes straight into out and is not read again as markup: "&lt;" in text cannot open a
// tag, and "&amp;lt;" yields the four characters "&lt;".
void StreamReader::resolve_entity(std::string& out) const {
    const std::string_view e = entity_;
    if (e == "lt") return out.push_back('<');
    if (e == "gt") return out.push_back('>');
    if (e == "amp") return out.push_back('&');
    if (e == "quot") return out.push_back('"');
    if (e == "apos") return out.push_back('\'');
    if (e.size() > 1 && e[0] == '#') {
        // Only a lower-case "x" marks hexadecimal. "#x41" and "#65" both give "A"; "#X41" fails to
        // parse as decimal and is kept as written.
        const bool hex = e[1] == 'x';
        const std::string_view digits = e.substr(hex ? 2 : 1);
        std::uint32_t code = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // The end check refuses trailing characters, as in "#12a". Zero, surrogates and codes
        // above 0x10FFFF have no place in the output and fall through to being kept as written.
        if (ec == std::errc() && end == digits.data() + digits.size() && code > 0 &&
            code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
            return append_utf8(out, code);
    }
    // Unknown: kept as written.
    out += '&';
    out += e;
    out += ';';
}

bool StreamReader::emit_start(bool empty) {
    if (root_closed_) return fail("a second root element");
    if (depth_ >= MAX_DEPTH) return fail("elements nested too deep");
    root_seen_ = true;
    // The names keep their buffers from element to element.
    if (open_.size() == depth_) open_.emplace_back();
    // The name is recorded before the handler is called, so that emit_end can match it, at once in
    // the case of an empty element.
    open_[depth_++].assign(name_);
    if (!handler_.start(name_, attributes_)) return false;
    // An empty element reaches the handler as a start followed by an end, just like "<a></a>".
    if (empty) return emit_end(name_);
    return true;
}

// Compares whole names, prefix included: "</b>" does not close "<x:b>". The depth falls only after
// the handler has accepted the end, and reaching 0 closes the root for good, so emit_start refuses
// a second one.
bool StreamReader::emit_end(std::string_view name) {
    if (depth_ == 0 || std::string_view(open_[depth_ - 1]) != name)
        return fail("an end tag that closes no open element");
    if (!handler_.end(name)) return false;
    --depth_;
    root_closed_ = depth_ == 0;
    return true;
}

bool StreamReader::grow_name(std::string& name, char c) {
    if (c == '<') return fail("a \"<\" inside a tag");
    // A name may reach exactly MAX_NAME bytes; the next byte fails. whole_tag uses the same limit.
    if (name.size() >= MAX_NAME) return fail("a name too long");
    name += c;
    return true;
}

// Consumes one byte. Where a byte both ends one thing and begins the next, the state is changed
// first and the byte is passed to step again; that second call sees the new state.
bool StreamReader::step(char c) {
    switch (state_) {
        case State::Start:
            if (c == '\xFE' || c == '\xFF') return fail("UTF-16 text (the part must be UTF-8)");
            // marker_ holds the part of the byte-order mark matched so far, which lets the mark be
            // split between pieces.
            if (marker_.size() < BOM.size() && c == BOM[marker_.size()]) {
                marker_ += c;
                if (marker_.size() == BOM.size()) {
                    marker_.clear();
                    state_ = State::Text;
                }
                return true;
            }
            // Once the first byte of the mark has matched, the rest must follow; the bytes held
            // cannot be ordinary text before the root.
            if (!marker_.empty()) return fail("a broken byte-order mark");
            state_ = State::Text;
            return step(c);
        case State::Text:
            if (c == '<') {
                after_cr_ = false;
                // Pending text goes out before any markup is read, so the handler gets text and
                // tags in document order. A comment in the middle of a text therefore splits it
                // into two pieces.
                if (!flush_text()) return false;
                state_ = State::Open;
                return true;
            }
            // Outside the root, white space is dropped and anything else is refused, an "&"
            // included.
            if (depth_ == 0) {
                if (!is_space(c)) return fail("text outside the root element");
                return true;
            }
            if (c == '&') {
                entity_.clear();
                state_ = State::Entity;
                return true;
            }
            if (c == '\r') {
                // The line end is written at the "\r" itself, without waiting for the next byte:
                // "a\r\nb" gives "a\nb", and "\r\r" gives two line ends.
                text_ += '\n';
                after_cr_ = true;
                return true;
            }
            if (c == '\n' && after_cr_) {
                after_cr_ = false;
                return true;
            }
            after_cr_ = false;
            text_ += c;
            if (text_.size() >= TEXT_PIECE) return flush_text();
            return true;
        case State::Entity:
            if (c == ';') {
                resolve_entity(text_);
                state_ = State::Text;
                return true;
            }
            if (entity_.size() < MAX_ENTITY && c != '<' && c != '&' && !is_space(c)) {
                entity_ += c;
                return true;
            }
            // No reference: the "&" stands for itself.
            text_ += '&';
            text_ += entity_;
            state_ = State::Text;
            // The byte that broke off the reference still has its own meaning: in "a &<b>" the "<"
            // opens a tag, and in "&&lt;" the second "&" begins a new reference.
            return step(c);
        case State::Open:
            if (c == '/') {
                name_.clear();
                state_ = State::EndName;
                return true;
            }
            if (c == '!') {
                marker_.clear();
                state_ = State::Bang;
                return true;
            }
            if (c == '?') {
                marker_.clear();
                state_ = State::Instruction;
                return true;
            }
            if (ends_name(c) || c == '<') return fail("a tag without a name");
            name_.assign(1, c);
            attributes_.clear();
            state_ = State::StartName;
            return true;
        case State::Bang: {
            // Collects bytes as long as they can still become one of the three openings. "<!-"
            // waits for more, while "<!-x" matches none of them and fails.
            marker_ += c;
            static constexpr std::string_view comment = "--", cdata = "[CDATA[",
                                              doctype = "DOCTYPE";
            if (marker_ == comment) {
                marker_.clear();
                state_ = State::Comment;
            } else if (marker_ == cdata) {
                if (depth_ == 0) return fail("text outside the root element");
                marker_.clear();
                state_ = State::CData;
            } else if (marker_ == doctype) {
                doctype_depth_ = 0;
                doctype_quote_ = 0;
                state_ = State::Doctype;
            } else if (!comment.starts_with(marker_) && !cdata.starts_with(marker_) &&
                       !doctype.starts_with(marker_)) {
                return fail("unknown markup after \"<!\"");
            }
            return true;
        }
        case State::Comment:
            // marker_ counts the dashes just seen.
            if (c == '>' && marker_.size() >= 2) {
                state_ = State::Text;
            } else if (c == '-') {
                // Capped at two, so a longer run of dashes such as "--->" still closes the
                // comment.
                if (marker_.size() < 2) marker_ += c;
            } else {
                marker_.clear();
            }
            return true;
        case State::CData:
            // marker_ holds the "]" just seen, at most two.
            if (c == ']') {
                if (marker_.size() == 2) {
                    // Of three brackets in a row the oldest must be content: "]]]>" leaves one "]"
                    // in the text and ends the section.
                    text_ += ']';
                } else {
                    marker_ += c;
                }
                return true;
            }
            if (c == '>' && marker_.size() == 2) {
                marker_.clear();
                state_ = State::Text;
                return true;
            }
            // The brackets held back turned out not to end the section, so they go into the text
            // before c: "]>" is kept as both characters.
            text_ += marker_;
            marker_.clear();
            text_ += c;
            if (text_.size() >= TEXT_PIECE) return flush_text();
            return true;
        case State::Instruction:
            // marker_ holds the "?" just seen.
            if (c == '>' && !marker_.empty()) {
                state_ = State::Text;
                return true;
            }
            marker_.clear();
            if (c == '?') marker_.push_back(c);
            return true;
        case State::Doctype:
            // A ">" inside quotes or brackets does not end the declaration. In <!DOCTYPE a
            // [<!ENTITY b "c>">]> the first ">" is quoted, the second stands at depth 1 and the
            // last one ends it. The declared entity is not stored, so "&b;" stays as written.
            if (doctype_quote_) {
                if (c == doctype_quote_) doctype_quote_ = 0;
            } else if (c == '"' || c == '\'') {
                doctype_quote_ = c;
            } else if (c == '[') {
                ++doctype_depth_;
            } else if (c == ']') {
                if (doctype_depth_ > 0) --doctype_depth_;
            } else if (c == '>' && doctype_depth_ == 0) {
                state_ = State::Text;
            }
            return true;
        case State::StartName:
            if (!ends_name(c)) return grow_name(name_, c);
            if (c == '=') return fail("a tag without a name");
            state_ = State::InTag;
            // The byte that ended the name is read again as part of the tag: in "<a>" it is also
            // the end of the tag.
            return step(c);
        case State::InTag:
            if (is_space(c)) return true;
            if (c == '>') {
                state_ = State::Text;
                return emit_start(false);
            }
            if (c == '/') {
                state_ = State::EmptyEnd;
                return true;
            }
            if (ends_name(c) || c == '<' || c == '"' || c == '\'')
                return fail("an attribute without a name");
            // Checked before an attribute begins, so MAX_ATTRIBUTES of them pass and one more
            // fails.
            if (attributes_.size() >= MAX_ATTRIBUTES) return fail("too many attributes");
            attr_name_.assign(1, c);
            state_ = State::AttrName;
            return true;
        case State::AttrName:
            if (!ends_name(c)) return grow_name(attr_name_, c);
            state_ = State::AttrEquals;
            return step(c);
        case State::AttrEquals:
            if (is_space(c)) return true;
            if (c != '=') return fail("an attribute without a value");
            state_ = State::AttrQuote;
            return true;
        case State::AttrQuote:
            if (is_space(c)) return true;
            if (c != '"' && c != '\'') return fail("an attribute value without quotes");
            quote_ = c;
            attr_value_.clear();
            state_ = State::AttrValue;
            return true;
        case State::AttrValue:
            if (c == quote_) {
                for (const auto& [key, value] : attributes_)
                    if (key == attr_name_) return fail("an attribute given twice");
                attributes_.emplace_back(std::move(attr_name_), std::move(attr_value_));
                // Moving from a string leaves its content unspecified, so both are cleared
                // explicitly.
                attr_name_.clear();
                attr_value_.clear();
                state_ = State::InTag;
                return true;
            }
            if (c == '<') return fail("a \"<\" inside an attribute value");
            if (attr_value_.size() >= MAX_ATTRIBUTE) return fail("an attribute value too long");
            if (c == '&') {
                entity_.clear();
                state_ = State::AttrEntity;
                return true;
            }
            // A literal tab or line end becomes a space, but one written as a reference, such as
            // "&#10;", comes in through resolve_entity and is kept.
            attr_value_ += is_space(c) ? ' ' : c;
            return true;
        case State::AttrEntity:
            if (c == ';') {
                resolve_entity(attr_value_);
                state_ = State::AttrValue;
                return true;
            }
            // The closing quote also breaks off a reference, so the value "a&b" ends where it
            // should and keeps its "&".
            if (entity_.size() < MAX_ENTITY && c != quote_ && c != '&' && c != '<' &&
                !is_space(c)) {
                entity_ += c;
                return true;
            }
            attr_value_ += '&';
            attr_value_ += entity_;
            state_ = State::AttrValue;
            return step(c);
        case State::EmptyEnd:
            if (c != '>') return fail("a \"/\" inside a tag");
            state_ = State::Text;
            return emit_start(true);
        case State::EndName:
            if (!ends_name(c)) return grow_name(name_, c);
            state_ = State::EndSpace;
            return step(c);
        case State::EndSpace:
            if (is_space(c)) return true;
            if (c != '>') return fail("an end tag with more than a name");
            state_ = State::Text;
            // An empty name, from "</>", arrives here too and is refused, since no open element
            // has an empty name.
            return emit_end(name_);
    }
    return fail("unknown state");
}

// Failed means that error_ is set or the handler stopped. No is returned only before any handler
// call, so the tag can be read again from its "<"; what is left in name_ and attributes_ does no
// harm, as step resets both.
StreamReader::Whole StreamReader::whole_tag(std::string_view body) {
    const auto bad = [this](const char* why) {
        fail(why);
        return Whole::Failed;
    };
    if (body.empty()) return Whole::No;
    if (body.front() == '/') {
        std::string_view name = body.substr(1);
        while (!name.empty() && is_space(name.back()))
            name.remove_suffix(1);
        // Any name but the open element's is refused by emit_end.
        return emit_end(name) ? Whole::Done : Whole::Failed;
    }
    if (body.front() == '!' || body.front() == '?') return Whole::No;
    // A last "/" marks an empty element. If it belongs to a value cut at a ">", as in <a
    // b="c/>d">, the closing quote is not found below and the answer is No.
    const bool empty = body.back() == '/';
    if (empty) body.remove_suffix(1);
    std::size_t i = 0;
    while (i < body.size() && !ends_name(body[i]) && body[i] != '<')
        ++i;
    if (i == 0 || i > MAX_NAME) return Whole::No;
    name_.assign(body.substr(0, i));
    attributes_.clear();
    for (;;) {
        while (i < body.size() && is_space(body[i]))
            ++i;
        if (i == body.size()) break;
        const std::size_t name_start = i;
        while (i < body.size() && !ends_name(body[i]) && body[i] != '<' && body[i] != '"' &&
               body[i] != '\'')
            ++i;
        if (i == name_start || i - name_start > MAX_NAME) return Whole::No;
        const std::string_view attr = body.substr(name_start, i - name_start);
        while (i < body.size() && is_space(body[i]))
            ++i;
        if (i == body.size() || body[i] != '=') return Whole::No;
        ++i;
        while (i < body.size() && is_space(body[i]))
            ++i;
        if (i == body.size() || (body[i] != '"' && body[i] != '\'')) return Whole::No;
        const char quote = body[i++];
        const std::size_t close = body.find(quote, i);
        // A ">" inside the value ended the piece early: the slow way reads on.
        if (close == std::string_view::npos) return Whole::No;
        const std::string_view value = body.substr(i, close - i);
        i = close + 1;
        // References need resolving and tabs or line ends must become spaces, which step does; a
        // "<" is left for step to report.
        if (value.find_first_of("&<\t\n\r") != std::string_view::npos) return Whole::No;
        // Breaking a limit gives No instead of a failure here, so that step finds it again and
        // reports the reason.
        if (attributes_.size() >= MAX_ATTRIBUTES || value.size() > MAX_ATTRIBUTE) return Whole::No;
        for (const auto& [key, v] : attributes_)
            if (key == attr) return bad("an attribute given twice");
        attributes_.emplace_back(attr, value);
        // Attributes without a space between them, as in a="1"b="2", are left to step, which
        // accepts them.
        if (i < body.size() && !is_space(body[i])) return Whole::No;
    }
    return emit_start(empty) ? Whole::Done : Whole::Failed;
}

bool StreamReader::feed(std::string_view piece) {
    // After a failure or a handler's stop, each later call returns false without reading, and the
    // handler is not called again.
    if (!error_.empty() || stopped_) return false;
    const char* p = piece.data();
    const char* const end = p + piece.size();
    while (p < end) {
        // A tag that lies whole in the piece is read at once; anything unusual in it (an
        // entity, a ">" in a value, a comment) is left to the reading byte by byte.
        if (state_ == State::Text && *p == '<') {
            const char* close = p + 1;
            while (close < end && *close != '>')
                ++close;
            if (close < end) {
                // This path bypasses the "<" case of step, so it must do the same work: forget a
                // pending "\r" and flush the text before the tag.
                after_cr_ = false;
                if (!text_.empty() && !flush_text()) return stop();
                switch (
                    whole_tag(std::string_view(p + 1, static_cast<std::size_t>(close - p - 1)))) {
                    case Whole::Done:
                        p = close + 1;
                        continue;
                    case Whole::Failed:
                        return stop();
                    // Falls through to step with p still at the "<", so the tag is read from its
                    // beginning.
                    case Whole::No:
                        break;
                }
            }
        }
        // Runs of plain text inside the root are taken whole.
        if (state_ == State::Text && depth_ != 0 && !after_cr_) {
            const char* q = p;
            while (q < end && *q != '<' && *q != '&' && *q != '\r')
                ++q;
            if (q > p) {
                text_.append(p, static_cast<std::size_t>(q - p));
                p = q;
                // The size is checked after the whole run is added, so a large piece can be handed
                // on in one call well above TEXT_PIECE.
                if (text_.size() >= TEXT_PIECE && !flush_text()) return stop();
                continue;
            }
        }
        if (!step(*p++)) return stop();
    }
    return true;
}

bool StreamReader::stop() {
    stopped_ = true;
    return false;
}

bool StreamReader::finish() {
    // Also false after a handler's stop, with error_ still empty.
    if (!error_.empty() || stopped_) return false;
    if (state_ != State::Text && state_ != State::Start) return fail("the text ends inside a tag");
    if (!root_seen_) return fail("no root element");
    // No text is pending once this passes: the "<" of the root's end tag flushed it, and text
    // after the root is not collected.
    if (depth_ != 0) return fail("an element is never closed");
    return true;
}

}  // namespace zarn::xml

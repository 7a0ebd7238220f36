// The journal's lines: each kind read as written, the quick reader agreeing with nlohmann-json
// on every line it takes, and the lines that are none.
#include "unit_ids/journal_lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "unit_ids/flat_json.h"

namespace {

// Checks both directions of the journal's lines: the exact bytes the writers produce, and what
// parse_journal_line makes of them. The tests share one context of time and host, so the expected
// texts can be spelled out in full. Malformed or mixed-up lines must come back empty. The last
// test damages lines at random and uses nlohmann-json as the judge: where read_flat_object accepts
// a text, both must see the same members.
const line_context CONTEXT{"2026-12-20T14:03:07.412Z", "line4-station"};

unit_id_file counter_file() {
    result<unit_id_file> file =
        parse_unit_id_file("offset 0x3FF00\nformat u32le\nfirst 100000\nlast 199999\n", "ids.txt");
    EXPECT_TRUE(file.ok());
    return std::move(file.value());
}

TEST(JournalLines, ReadsEachKindAsItIsWritten) {
    std::vector<std::string> held;
    const unit_id_file file = counter_file();
    const std::string definition = journal_definition(file);
    // The keys come out sorted and without spaces, first and last as strings and the offset in
    // decimal: 0x3FF00 is 261888. The step is written as 1 although the file's text names none.
    EXPECT_EQ(definition,
              "{\"first\":\"100000\",\"format\":\"u32le\",\"last\":\"199999\",\"offset\":261888,"
              "\"step\":1}");

    std::string line = definition_line(definition, CONTEXT, "programmer 1.1.0");
    EXPECT_EQ(line, "{\"definition\": " + definition +
                        ", \"time\": \"2026-12-20T14:03:07.412Z\", \"host\": \"line4-station\", "
                        "\"version\": \"programmer 1.1.0\"}\n");
    // This line is parsed without its line feed and the ones below with it, so the parser has to
    // accept both.
    std::optional<journal_line> read =
        parse_journal_line(std::string_view(line).substr(0, line.size() - 1), held);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, line_kind::definition);
    EXPECT_EQ(read->definition, definition);

    line = session_line(3, CONTEXT);
    EXPECT_EQ(line,
              "{\"session\": 3, \"time\": \"2026-12-20T14:03:07.412Z\", \"host\": "
              "\"line4-station\"}\n");
    read = parse_journal_line(line, held);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, line_kind::session);
    EXPECT_EQ(read->session, 3u);

    line = reservation_line("100231", {"VK000123", 3, "A3"}, 7, CONTEXT);
    EXPECT_EQ(line,
              "{\"id\": \"100231\", \"state\": \"reserved\", \"serial\": \"VK000123\", "
              "\"location\": 3, \"slot\": \"A3\", \"time\": \"2026-12-20T14:03:07.412Z\", "
              "\"host\": \"line4-station\", \"session\": 7}\n");
    read = parse_journal_line(line, held);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, line_kind::id);
    EXPECT_EQ(read->id, "100231");
    EXPECT_EQ(read->state, id_state::reserved);
    EXPECT_EQ(read->serial, "VK000123");
    EXPECT_EQ(read->time, "2026-12-20T14:03:07.412Z");
    EXPECT_EQ(read->session, 7u);
    // A missing slot leaves its key out altogether, while session 0 is still written: a
    // reservation without a session does not parse.
    EXPECT_EQ(reservation_line("1", {"VK1", 4, std::nullopt}, 0, CONTEXT),
              "{\"id\": \"1\", \"state\": \"reserved\", \"serial\": \"VK1\", \"location\": 4, "
              "\"time\": \"2026-12-20T14:03:07.412Z\", \"host\": \"line4-station\", "
              "\"session\": 0}\n");

    for (const id_state state : {id_state::programmed, id_state::released, id_state::voided}) {
        line = outcome_line("100231", state, "VK000123", CONTEXT);
        EXPECT_EQ(line, "{\"id\": \"100231\", \"state\": \"" + std::string(state_name(state)) +
                            "\", \"serial\": \"VK000123\", \"time\": "
                            "\"2026-12-20T14:03:07.412Z\"}\n");
        read = parse_journal_line(line, held);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, line_kind::id);
        EXPECT_EQ(read->state, state);
        EXPECT_EQ(read->serial, "VK000123");
    }
    EXPECT_EQ(state_name(id_state::voided), "void");
    // An empty serial drops the key instead of writing an empty text.
    EXPECT_EQ(outcome_line("7", id_state::released, "", CONTEXT),
              "{\"id\": \"7\", \"state\": \"released\", \"time\": \"2026-12-20T14:03:07.412Z\"}\n");
}

TEST(JournalLines, ReadsTextsThatNeedEscapesAndSerialsOfAnyBytes) {
    std::vector<std::string> held;
    // Six bytes, of which 0xFF is not valid UTF-8. It is read back as C3 BF, the UTF-8 form of
    // U+00FF, while the others return unchanged. A raw serial must therefore go through
    // serial_as_read before it is compared with one from the journal.
    const std::string serial("VK\x01\xFF\"\\", 6);
    const std::string line = reservation_line("A\"B\\C", {serial, 1, "tr\xC3\xA4y"}, 2, CONTEXT);
    const std::optional<journal_line> read = parse_journal_line(line, held);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, "A\"B\\C");
    EXPECT_EQ(read->serial, serial_as_read(serial));
    EXPECT_EQ(read->serial, "VK\x01\xC3\xBF\"\\");
    EXPECT_EQ(serial_as_read("VK000123"), "VK000123");
}

TEST(JournalLines, DefinesAListByItsIdsAndTheirHash) {
    // The definition holds a count and a hash in place of the IDs. The hash covers each ID
    // followed by a line feed, in list order (B7 before 00 here), so the same IDs in another order
    // make another definition.
    const unit_id_file list_file{
        "ids.txt",
        16,
        id_sequence::list(*parse_id_format("mac"), {"00:1B:44:11:3A:B7", "00:1B:44:11:3A:00"}),
        "ids.txt.journal",
        false,
        100};
    // printf '00:1B:44:11:3A:B7\n00:1B:44:11:3A:00\n' | sha256sum
    EXPECT_EQ(
        journal_definition(list_file),
        "{\"format\":\"mac\",\"list\":{\"ids\":2,\"sha256\":"
        "\"dfef3623777721685a9b0e7f238f1eaebe7ce445530e2a35bc152178d5a5f93a\"},\"offset\":16}");
}

TEST(JournalLines, FindsNothingInLinesThatAreNone) {
    std::vector<std::string> held;
    // Many of these are sound JSON with the wrong content: an ID must be text with a known state,
    // a reservation needs both serial and session, and a session is a whole number of 32 bits, so
    // 4294967296 is one too many. In the line that starts with \x7B, which is just an opening
    // brace, the lone byte FF is what spoils it.
    for (const std::string text : {
             "",
             "   ",
             "{\"id\": \"100231\", \"state\": \"reser",                             // cut short
             "{\"id\": \"100231\", \"state\": \"reserved\", \"serial\": \"VK1\"}",  // no session
             "{\"id\": \"100231\", \"state\": \"reserved\", \"session\": 1}",       // no serial
             "{\"id\": \"100231\", \"state\": \"lost\"}",
             "{\"id\": \"100231\"}",
             "{\"id\": 100231, \"state\": \"programmed\"}",
             "{\"session\": -1}",
             "{\"session\": 4294967296}",
             "{\"session\": \"3\"}",
             "{\"session\": 1.5}",
             "{\"session\": 3, \"state\": \"programmed\"}",
             "{\"time\": \"2026-12-20T14:03:07.412Z\"}",
             "{\"definition\": 3}",
             "[1, 2]",
             "{\"id\": \"1\", \"state\": \"programmed\"} x",
             "{\"id\": \"1\", \"state\": \"programmed\",}",
             "\x7B\"id\": \"1\xFF\", \"state\": \"programmed\"}",
             "not json",
         }) {
        EXPECT_FALSE(parse_journal_line(text, held)) << text;
    }
}

// nlohmann-json's reading of a flat object, as read_flat_object gives it.
bool parsed_the_same(std::string_view text, const flat_object& flat) {
    // The last argument turns exceptions off; a text that is not JSON gives a discarded value,
    // which counts as a disagreement here.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return false;
    }
    // Starts as an object, not null, so that "{}" with no members still equals the document. Of a
    // key that appears twice the later value stays, as in nlohmann-json's own reading.
    nlohmann::json rebuilt = nlohmann::json::object();
    for (size_t at = 0; at < flat.count; ++at) {
        const flat_member& member = flat.members[at];
        rebuilt[std::string(member.key)] =
            member.is_string ? nlohmann::json(std::string(member.value))
                             : nlohmann::json::parse(member.value, nullptr, false);
    }
    return rebuilt == document;
}

TEST(JournalLines, ReadsFlatObjectsOnlyWhereNlohmannJsonReadsTheSame) {
    const std::string lines[] = {
        reservation_line("100231", {"VK000123", 3, "A3"}, 7, CONTEXT),
        outcome_line("100231", id_state::voided, "VK000123", CONTEXT),
        session_line(4095, CONTEXT),
        "{}",
        " {\"a\":-0,\"b\":\"\",\"c\":-12}\r",
    };
    // A fixed seed makes the same changes on each run, so a failure can be repeated.
    std::mt19937 random(20261220);
    const std::string alphabet = "{}[]\":,-0123456789.eE \\x\n\t\x7F\xC3";
    for (const std::string& line : lines) {
        flat_object flat;
        ASSERT_TRUE(read_flat_object(line, flat)) << line;
        EXPECT_TRUE(parsed_the_same(line, flat)) << line;
        // Each line with bytes changed, cut or doubled: whatever the quick reader takes,
        // nlohmann-json takes alike.
        for (int round = 0; round < 5000; ++round) {
            std::string changed = line;
            // The remainder is defined since the shortest line, "{}", has two bytes. Each round
            // starts again from the undamaged line, so the changes do not pile up.
            const size_t at = random() % changed.size();
            switch (random() % 3) {
                case 0:
                    changed[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    changed.resize(at);
                    break;
                default:
                    changed.insert(at, 1, changed[at]);
                    break;
            }
            // A refusal is not checked, since the quick reader may turn down good JSON; accepting
            // a text with another meaning is the failure.
            if (read_flat_object(changed, flat)) {
                EXPECT_TRUE(parsed_the_same(changed, flat)) << changed;
            }
        }
    }
    flat_object flat;
    std::string many = "{";
    // The bound is inclusive, so the text has FLAT_MEMBERS + 1 members.
    for (size_t at = 0; at <= FLAT_MEMBERS; ++at) {
        many += (at == 0 ? "\"k" : ",\"k") + std::to_string(at) + "\":1";
    }
    EXPECT_FALSE(read_flat_object(many + "}", flat)) << "more members than it holds";
    // Apart from 01, whose leading zero JSON forbids, these are valid JSON that the quick reader
    // still declines: fractions, exponents, literals, nested objects and escapes.
    for (const std::string other : {"{\"a\":1.5}", "{\"a\":true}", "{\"a\":null}", "{\"a\":{}}",
                                    "{\"a\":\"\\n\"}", "{\"a\":01}", "{\"a\":1e3}"}) {
        EXPECT_FALSE(read_flat_object(other, flat)) << other;
    }
}

}  // namespace

// What a message's keyword searches have seen of the file. A search that
// runs to the end of the data passes every byte where a later search of the
// same message would stop, so it notes, for the keywords it is asked to
// watch, every match it passes; the later searches then read their answer
// here instead of the file. A ledger lives for one message: the file does
// not change within it, and nothing of it may reach the next.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The keyword's matching rule over bytes [begin, end) of one buffer, with
// matched bytes of it matched before begin: the index of the byte that
// completes a match, or -1 with matched the state at end. A byte that breaks
// a partial match is not tried again as the keyword's start.
int32_t MatchKeyword(const uint8_t* bytes, int32_t begin, int32_t end, std::string_view keyword,
                     int32_t& matched);

// One keyword's matching rule run from a position, with nothing matched
// there, to the end of the data, starting afresh after each match.
class KeywordRun {
 public:
  // A longer keyword leaves the run empty, and the ledger does not keep
  // it: its searches read the file.
  static constexpr std::size_t kMaxKeyword = 32;
  // A file may repeat a keyword any number of times; past this many the
  // later matches are found by reading the file again.
  static constexpr int32_t kMaxMatches = 8;

  KeywordRun() = default;
  KeywordRun(std::string_view keyword, int32_t from, int32_t end);

  std::string_view Keyword() const { return {m_keyword.data(), m_keywordSize}; }
  int32_t From() const { return m_from; }
  int32_t End() const { return m_end; }
  // Where the run is, byte by byte; index is the byte's index in bytes,
  // base its position in the file. The caller feeds every byte once.
  void See(const uint8_t* bytes, int32_t begin, int32_t end, int32_t base);
  // The first match at or after position that the run kept; false when it
  // kept none there, with more set when matches past the kept ones exist.
  bool MatchFrom(int32_t position, int32_t& match, bool& more) const;

 private:
  std::array<char, kMaxKeyword> m_keyword{};
  std::size_t m_keywordSize = 0;
  int32_t m_from = 0;
  int32_t m_end = 0;
  int32_t m_matched = 0;
  std::array<int32_t, kMaxMatches> m_matches{};
  int32_t m_matchCount = 0;
  bool m_moreMatches = false;
};

class KeywordLedger {
 public:
  // A message's searches run one after another, each of them noting at most
  // one run of its own and one of each watched keyword.
  static constexpr int32_t kMaxRuns = 8;

  // watched: the keywords a search that runs to the end of the data notes
  // for the searches that follow it in the message.
  explicit KeywordLedger(std::span<const std::string_view> watched) : m_watched(watched) {}

  std::span<const std::string_view> Watched() const { return m_watched; }
  // The run of keyword over data ending at end, or null.
  const KeywordRun* Find(std::string_view keyword, int32_t end) const;
  // Keeps run unless the ledger has one of its keyword or no room.
  void Record(const KeywordRun& run);

 private:
  std::span<const std::string_view> m_watched;
  std::array<KeywordRun, kMaxRuns> m_runs{};
  int32_t m_runCount = 0;
};

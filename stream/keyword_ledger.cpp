/*
 * Matches keywords byte by byte and remembers where they matched. A run is fed successive buffers
 * through See, carrying a partial match from one to the next in m_matched, and keeps the first
 * matches as file positions. The ledger keeps copies of runs, looked up by keyword and end of
 * data; MatchFrom then answers from the run found.
 */
#include "stream/keyword_ledger.h"

#include <algorithm>
#include <cstring>

int32_t MatchKeyword(const uint8_t* bytes, int32_t begin, int32_t end, std::string_view keyword,
                     int32_t& matched) {
  // The first byte is read unconditionally, so keyword must not be empty.
  const auto length = static_cast<int32_t>(keyword.size());
  const auto first = static_cast<unsigned char>(keyword[0]);
  for (int32_t offset = begin; offset < end; ++offset) {
    if (matched == 0) {
      const void* hit = std::memchr(bytes + offset, first, static_cast<std::size_t>(end - offset));
      if (hit == nullptr) return -1;
      offset = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes);
      matched = 1;
    } else if (bytes[offset] == static_cast<uint8_t>(keyword[static_cast<std::size_t>(matched)])) {
      ++matched;
    } else {
      // The breaking byte is dropped: "ab" is not found in "aab", because the second 'a' only
      // resets the state.
      matched = 0;
    }
    if (matched == length) return offset;
  }
  return -1;
}

KeywordRun::KeywordRun(std::string_view keyword, int32_t from, int32_t end)
    : m_keywordSize(keyword.size() <= kMaxKeyword ? keyword.size() : 0), m_from(from), m_end(end) {
  std::copy_n(keyword.begin(), m_keywordSize, m_keyword.begin());
}

void KeywordRun::See(const uint8_t* bytes, int32_t begin, int32_t end, int32_t base) {
  const auto length = static_cast<int32_t>(m_keywordSize);
  if (length == 0) return;
  for (int32_t offset = begin; offset < end;) {
    const int32_t hit = MatchKeyword(bytes, offset, end, Keyword(), m_matched);
    if (hit < 0) return;
    if (m_matchCount < kMaxMatches) {
      // hit is the match's last byte, and its start may lie in an earlier buffer: 5 bytes
      // completed at index 2 with base 100 start at 98.
      m_matches[static_cast<std::size_t>(m_matchCount++)] = base + hit - (length - 1);
    } else {
      m_moreMatches = true;
    }
    m_matched = 0;
    offset = hit + 1;
  }
}

bool KeywordRun::MatchFrom(int32_t position, int32_t& match, bool& more) const {
  const auto* const kept = m_matches.begin() + m_matchCount;
  // Matches were added in file order, so the first one that qualifies is the nearest.
  const auto* const found =
      std::find_if(m_matches.begin(), kept, [position](int32_t at) { return at >= position; });
  more = m_moreMatches;
  if (found == kept) return false;
  match = *found;
  return true;
}

const KeywordRun* KeywordLedger::Find(std::string_view keyword, int32_t end) const {
  const auto* const used = m_runs.begin() + m_runCount;
  const auto* const found = std::find_if(m_runs.begin(), used, [&](const KeywordRun& run) {
    return run.Keyword() == keyword && run.End() == end;
  });
  return found == used ? nullptr : found;
}

void KeywordLedger::Record(const KeywordRun& run) {
  if (run.Keyword().empty() || m_runCount == kMaxRuns) return;
  if (Find(run.Keyword(), run.End()) != nullptr) return;
  m_runs[static_cast<std::size_t>(m_runCount++)] = run;
}

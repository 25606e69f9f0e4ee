#pragma once
// Answers kept by short texts, for a question asked of many cells whose
// texts come again (a pattern matched down a column): the answer a text had
// before is found instead of asked again. A text is kept by its key: the
// text itself, or the text with each ASCII digit written as the digit that
// stands for it (for a question that does not tell some digits apart, so
// that codes of one shape share an answer). Only texts of up to kMaxKey
// bytes and up to kMaxKept of them are kept; a table whose asks mostly miss
// is given up once full, or after its trial asks.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

template <class TAnswer>
class TKeptAnswers {
public:
    static constexpr std::size_t kMaxKey = 64;

    // `trialAsks`: after that many asks a table that missed in most of them
    // is given up; none: only once it is full.
    explicit TKeptAnswers(std::size_t trialAsks = 0) : trialAsks_(trialAsks) {
        for (std::size_t b = 0; b < 256; ++b) keyBytes_[b] = static_cast<char>(b);
    }

    // Keys with each digit d written as representatives[d].
    void WriteDigitsAs(const std::array<char, 10>& representatives) {
        for (std::size_t d = 0; d < 10; ++d) keyBytes_['0' + d] = representatives[d];
        const bool allZero = std::all_of(representatives.begin(), representatives.end(), [](char d) { return d == '0'; });
        oneDigit_ = allZero ? '0' : 0;
    }

    // Keeps nothing from now on.
    void Stop() {
        keeps_ = false;
        std::vector<TEntry>().swap(entries_);
        std::vector<std::uint32_t>().swap(slots_);
    }

    // The answer kept for the text's key, or null: then Keep takes the
    // answer of this text, where the text is one that is kept.
    const TAnswer* Find(std::string_view text) {
        pending_ = false;
        if (!keeps_ || text.size() > kMaxKey) return nullptr;
        WriteKey(text);
        ++asks_;
        if (slots_.empty()) slots_.assign(kSlots, 0);
        // A column of one shape asks the same key row after row.
        if (const std::uint32_t last = slots_[lastSlot_]; last != 0 && HoldsKey(entries_[last - 1])) {
            ++hits_;
            return &entries_[last - 1].answer;
        }
        const std::size_t hash = KeyHash();
        std::size_t slot = hash & (kSlots - 1);
        for (; slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
            const TEntry& entry = entries_[slots_[slot] - 1];
            if (entry.hash == hash && HoldsKey(entry)) {
                ++hits_;
                lastSlot_ = slot;
                return &entry.answer;
            }
        }
        keyHash_ = hash;
        lastSlot_ = slot;
        pending_ = true;
        return nullptr;
    }

    // Keeps the answer of the text Find found none for.
    void Keep(const TAnswer& answer) {
        if (!pending_) return;
        pending_ = false;
        const bool missing = 2 * hits_ < asks_;
        if ((trialAsks_ != 0 && asks_ >= trialAsks_ && missing) || entries_.size() >= kMaxKept) {
            if (missing) Stop();
            return;
        }
        TEntry entry;
        for (std::size_t w = 0; 8 * w < keySize_; ++w) entry.words[w] = KeyWord(w);
        entry.hash = keyHash_;
        entry.size = static_cast<std::uint8_t>(keySize_);
        entry.answer = answer;
        entries_.push_back(entry);
        slots_[lastSlot_] = static_cast<std::uint32_t>(entries_.size());
    }

private:
    static constexpr std::size_t kMaxKept = 1024;
    static constexpr std::size_t kSlots = 2048;  // at most half of them taken
    static constexpr std::size_t kKeyWords = kMaxKey / 8;

    // The key in whole words, zero after its end, compared a word at a time.
    struct TEntry {
        std::array<std::uint64_t, kKeyWords> words{};
        std::size_t hash = 0;
        std::uint8_t size = 0;
        TAnswer answer{};
    };

    std::uint64_t KeyWord(std::size_t w) const {
        std::uint64_t word;
        std::memcpy(&word, key_.data() + 8 * w, sizeof word);
        return word;
    }

    bool HoldsKey(const TEntry& entry) const {
        if (entry.size != keySize_) return false;
        for (std::size_t w = 0; 8 * w < keySize_; ++w)
            if (entry.words[w] != KeyWord(w)) return false;
        return true;
    }

    // The text's key into the key buffer.
    void WriteKey(std::string_view text) {
        const std::size_t size = text.size();
        char* const out = key_.data();
        keySize_ = size;
        if (oneDigit_ != 0 && size >= 8) {
            // Every digit as the one representative, eight bytes at a time;
            // the last word overlaps the one before it.
            for (std::size_t at = 0;; at += 8) {
                if (at + 8 > size) at = size - 8;
                std::uint64_t word;
                std::memcpy(&word, text.data() + at, sizeof word);
                word = DigitsWrittenAs(word, oneDigit_);
                std::memcpy(out + at, &word, sizeof word);
                if (at + 8 == size) break;
            }
        } else {
            for (std::size_t i = 0; i < size; ++i) out[i] = keyBytes_[static_cast<unsigned char>(text[i])];
        }
        // The bytes after the key up to a whole word are zero, so that the
        // key is hashed and compared a word at a time.
        std::memset(out + size, 0, 8);
    }

    // The hash of the key in the buffer, a word at a time.
    std::size_t KeyHash() const {
        std::uint64_t hash = 14695981039346656037ull ^ keySize_;
        for (std::size_t at = 0; at < keySize_; at += 8) {
            std::uint64_t word;
            std::memcpy(&word, key_.data() + at, sizeof word);
            hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
            hash ^= hash >> 32;
        }
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }

    // The word with each byte that is an ASCII digit replaced by `digit`.
    static std::uint64_t DigitsWrittenAs(std::uint64_t word, char digit) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHigh = kOnes << 7;
        const std::uint64_t low = word & ~kHigh;  // each byte below 0x80: no carries
        const std::uint64_t atLeastZero = low + kOnes * (0x80 - '0');
        const std::uint64_t beyondNine = low + kOnes * (0x80 - '9' - 1);
        const std::uint64_t digits = atLeastZero & ~beyondNine & ~word & kHigh;
        const std::uint64_t mask = (digits >> 7) * 0xFF;
        return (word & ~mask) | (kOnes * static_cast<unsigned char>(digit) & mask);
    }

    std::size_t trialAsks_;
    bool keeps_ = true;
    bool pending_ = false;  // Find found no answer for the key in the buffer
    std::array<char, 256> keyBytes_{};  // each byte of a text as written in its key
    char oneDigit_ = 0;  // the representative of every digit, when there is one
    std::vector<TEntry> entries_;
    std::vector<std::uint32_t> slots_;  // 0 free, k + 1 entry k
    std::size_t asks_ = 0;
    std::size_t hits_ = 0;
    std::size_t lastSlot_ = 0;  // of the key last found or missed
    std::array<char, kMaxKey + 8> key_{};
    std::size_t keySize_ = 0;
    std::size_t keyHash_ = 0;
};

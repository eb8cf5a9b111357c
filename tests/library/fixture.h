// What the C library's tests share: the real songs, reading them, a player
// closed on every way out of a test, and the song's info record.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fernhollow/xm.h"

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The four songs: the show's and the three shared test songs.
inline const char* const realSongs[] = {SHOWSONG, TESTDATA "/milky-theday.xm",
                                        TESTDATA "/milky-universalnetwork2_real.xm", TESTDATA "/mzx-bit_loader.xm"};

struct Player {
    fhxm_player* player = nullptr;
    explicit Player(const std::vector<uint8_t>& bytes, int rate = 44100)
        : player(fhxm_open(bytes.data(), bytes.size(), rate))
    {
        EXPECT_NE(player, nullptr) << fhxm_last_error();
    }
    ~Player() { fhxm_close(player); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
};

inline fhxm_song_info infoOf(const fhxm_player* player)
{
    fhxm_song_info info{};
    info.size = sizeof info;
    EXPECT_EQ(fhxm_get_info(player, &info), 0) << fhxm_last_error();
    return info;
}

// A player a test makes and owns: released with everything it holds (its
// song, rings and device) when the test is done with it.
#pragma once
#include <memory>

#include "audio/player.h"

struct PlayerRelease {
    void operator()(Player* player) const { destroyPlayer(player); }
};
using PlayerPtr = std::unique_ptr<Player, PlayerRelease>;

inline PlayerPtr makePlayer()
{
    return PlayerPtr(createPlayer());
}

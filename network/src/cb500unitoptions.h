// CB500UnitOptions: which unit the agent runs on.
//
// This first version only exists so that the daemon's start-up runs its
// steps; loading the about record and the EEPROM definition comes with the
// unit identity.
#pragma once

class CB500UnitOptions {
public:
    CB500UnitOptions();
    virtual ~CB500UnitOptions();

    // Loads or builds the about record. 0. (For now: nothing to do.)
    int selfInit(const void* eprom_data = nullptr);
};

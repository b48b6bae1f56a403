// Access to the management port's Marvell 88E3015 PHY behind the board
// driver, serialised with the unit's other users by the named semaphore
// "/dev-b500conf" (made outside the agent; without it there is no locking).
#pragma once

#include "ethport_records.h"

int m88e3015eth_initphyaddr(int phy_addr);
// The driver's descriptor, or -1. force_wait: wait for the semaphore (at
// most 5 s), else fail at once when another process holds it.
int m88e3015eth_phyopen(int force_wait);
void m88e3015eth_phyclose(int fd);
int m88e3015eth_autoconf();
int m88e3015eth_manualconf(eEthPort_speed_type speed, eEthPort_duplex_type duplex);
int m88e3015eth_stat(eEthPort_link_type* link, eEthPort_speed_type* speed, eEthPort_duplex_type* duplex,
                     eEthPort_flwctrl_type* flow);
// Forgets the address and closes the semaphore (a test starts afresh).
void m88e3015eth_reset();

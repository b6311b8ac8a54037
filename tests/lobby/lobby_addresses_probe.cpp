// Prints what the launcher's address services see in the namespace it runs in: "local_ip R TEXT"
// with ae_np_local_ip's result and text, then "address I NAME" for each entry of the list.
#include <stdio.h>

#include "launcher_netplay_services.h"

int main() {
    char ip[64];
    const int r = ae_np_local_ip(nullptr, ip, (int)sizeof ip);
    printf("local_ip %d %s\n", r, ip);
    ZorvekLauncherCNetplayLocalAddress a;
    for (int i = 0; ae_np_local_address_get(nullptr, i, &a); ++i) printf("address %s %s\n", a.address, a.interface_name);
    const int past = ae_np_local_address_get(nullptr, 0, &a);
    printf("first %d %s\n", past, a.address[0] ? "filled" : "zeroed");
    return 0;
}

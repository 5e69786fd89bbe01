// Start-up: options, log destinations, banner, routes, serving.
int main() { return 0; }

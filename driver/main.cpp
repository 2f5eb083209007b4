// Placeholder entry point until the driver arrives.
int main() { return 0; }

// Stavelark's process entry; the engine's entry takes over once it exists.
int main() { return 0; }

// Fixed facts about the application shown by several screens.
export const APP_NAME = 'Kavendel Lite';
export const APP_VERSION = '0.4.22';
